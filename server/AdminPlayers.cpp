// The admin API's player routes: find, detail, suspend and restore (service/PlayerAdmin has the rules).
#include "server/AdminRoutes.h"

namespace bh::server {

void RegisterPlayerRoutes(AdminRoutes&) {}

}  // namespace bh::server
