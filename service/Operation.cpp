#include "service/Operation.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "kit/Text.h"

namespace bh::ops {
namespace {

constexpr std::size_t TOKEN_HEX_LENGTH = 64;

json Typed(const char* type, std::string value) { return json{{type, std::move(value)}}; }

}  // namespace

Answer Ok(json body, int status) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

Answer Fail(int status, std::string errorCode, std::string message, json body) {
    Answer a;
    a.status = status;
    a.errorCode = std::move(errorCode);
    a.message = std::move(message);
    a.body = std::move(body);
    return a;
}

Answer BadParameter(std::string message) { return Fail(400, "BadParameterException", std::move(message)); }
Answer ServerFault() { return Fail(500, "InternalServerError", "the service could not complete the request"); }

int64_t ClockMs(const std::function<std::chrono::system_clock::time_point()>& clock) {
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::string IsoUtc(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string IsoDate(int64_t ms) { return IsoUtc(ms).substr(0, 10); }

json S(std::string value) { return Typed("S", std::move(value)); }
json N(int64_t value) { return Typed("N", std::to_string(value)); }

bool IsHexToken(std::string_view text) {
    if (text.size() != TOKEN_HEX_LENGTH) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const json* Arg(const json& args, const char* name) {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

bool ArgString(const json& args, const char* name, std::size_t maxBytes, std::string& out, std::string& why) {
    const json* v = Arg(args, name);
    if (v == nullptr || !v->is_string()) {
        why = std::string("\"") + name + "\" must be a text";
        return false;
    }
    out = v->get<std::string>();
    if (out.size() > maxBytes) {
        why = std::string("\"") + name + "\" is longer than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    if (!DecodeUtf8(out)) {
        why = std::string("\"") + name + "\" is not valid UTF-8";
        return false;
    }
    return true;
}

bool ArgInt(const json& args, const char* name, int64_t low, int64_t high, int64_t& out, std::string& why) {
    const json* v = Arg(args, name);
    if (v == nullptr || !v->is_number_integer()) {
        why = std::string("\"") + name + "\" must be an integer";
        return false;
    }
    out = v->get<int64_t>();
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) out = INT64_MAX;
    if (out < low || out > high) {
        why = std::string("\"") + name + "\" must be from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    return true;
}

json AnswerJson(Answer answer) {
    json out = {{"status", answer.status}, {"errorCode", std::move(answer.errorCode)}, {"message", std::move(answer.message)},
                {"body", std::move(answer.body)}};
    if (!answer.inDate.empty()) out["inDate"] = std::move(answer.inDate);
    if (!answer.auth.is_null()) out["auth"] = std::move(answer.auth);
    return out;
}

}  // namespace bh::ops
