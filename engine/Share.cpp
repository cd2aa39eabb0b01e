#include "engine/Share.h"

#include <string_view>

namespace bh {
namespace {

constexpr std::string_view SHARE_OBJECT_NAME = "PlatformShare";

// The world's record of share requests, on its own object so it lives and dies with the world.
class ShareLog : public Component {
public:
    std::vector<ShareRequest> requests;
};

ShareLog* FindLog(const World& world) {
    GameObject* object = world.Find(SHARE_OBJECT_NAME);
    return object ? object->GetComponent<ShareLog>() : nullptr;
}

}  // namespace

void ShareText(World& world, std::string text, std::string chooserTitle) {
    ShareLog* log = FindLog(world);
    if (!log) {
        GameObject& object = world.CreateObject(std::string(SHARE_OBJECT_NAME));
        world.DontDestroyOnLoad(object);
        log = &object.AddComponent<ShareLog>();
    }
    log->requests.push_back({std::move(text), std::move(chooserTitle)});
}

const std::vector<ShareRequest>& ShareRequests(const World& world) {
    static const std::vector<ShareRequest> none;
    const ShareLog* log = FindLog(world);
    return log ? log->requests : none;
}

}  // namespace bh
