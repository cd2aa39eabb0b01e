// A chat socket of the server tests spoken frame by frame over a plain loopback TCP connection, for
// what a well-behaved client never sends: frames with reserved bits or without a mask, a peer that
// never answers the server's close, a reset instead of a close. Every read has a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh::test {

class RawChatSocket {
public:
    struct Frame {
        bool ok = false;  // a whole frame came within the deadline
        int opcode = 0;   // 1 text, 8 close
        std::string payload;
    };

    explicit RawChatSocket(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        Write("GET /v1/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (held.find("\r\n\r\n") == std::string::npos && Fill(until)) {
        }
        const std::size_t end = held.find("\r\n\r\n");
        upgraded = end != std::string::npos && held.starts_with("HTTP/1.1 101");
        if (end != std::string::npos) held.erase(0, end + 4);
    }
    ~RawChatSocket() {
        if (fd >= 0) ::close(fd);
    }
    RawChatSocket(const RawChatSocket&) = delete;
    RawChatSocket& operator=(const RawChatSocket&) = delete;

    bool Upgraded() const { return upgraded; }

    // One client frame: FIN set, `rsv` in the reserved bits, masked unless told otherwise.
    bool Send(int opcode, std::string_view payload, int rsv = 0, bool masked = true) {
        std::string frame;
        frame += static_cast<char>(0x80 | (rsv & 7) << 4 | (opcode & 0x0f));
        const char maskBit = masked ? static_cast<char>(0x80) : 0;
        if (payload.size() < 126) {
            frame += static_cast<char>(maskBit | static_cast<char>(payload.size()));
        } else {
            frame += static_cast<char>(maskBit | 126);
            frame += static_cast<char>(payload.size() >> 8 & 0xff);
            frame += static_cast<char>(payload.size() & 0xff);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        if (masked) frame.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i) frame += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
        return Write(frame);
    }

    // The server's next frame (never masked), or not ok at the deadline or the connection's end.
    Frame Read(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        Frame frame;
        for (;;) {
            if (held.size() >= 2) {
                const std::size_t shortLength = static_cast<unsigned char>(held[1]) & 0x7f;
                std::size_t length = shortLength, at = 2;
                if (shortLength == 126 && held.size() >= 4) {
                    length = static_cast<std::size_t>(static_cast<unsigned char>(held[2])) << 8 | static_cast<unsigned char>(held[3]);
                    at = 4;
                }
                const bool lengthKnown = shortLength < 126 || (shortLength == 126 && at == 4);  // no pushes of 64 KiB here
                if (lengthKnown && held.size() >= at + length) {
                    frame.ok = true;
                    frame.opcode = held[0] & 0x0f;
                    frame.payload = held.substr(at, length);
                    held.erase(0, at + length);
                    return frame;
                }
            }
            if (!Fill(until)) return frame;
        }
    }

    // Ends the connection with a reset (no FIN, no close frame).
    void Reset() {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
    bool upgraded = false;
    std::string held;

    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool Fill(std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        held.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
};

}  // namespace bh::test
