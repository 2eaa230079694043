// JSON bodies for the refusals httplib makes itself (no route, a request it
// cannot read, ...), which it would otherwise send with an empty body.
#pragma once

#include <httplib.h>

namespace zarner::local_okx {

// Fills in the empty body of each such refusal: {"code": "<status>", "msg": ...}
// under /api/, the form OKX clients read, and {"error": ...} elsewhere, the
// form of the control interface. Answers the routes made are left as they are.
void answer_refusals_in_json(httplib::Server& server);

}  // namespace zarner::local_okx
