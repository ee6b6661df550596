// The module's two copies of the host's tables. mcn_main writes both once, before any other call
// into the module; everything else only reads them.
#include "abi/host.h"

namespace qpr {
namespace host {

void** g_handle = nullptr;
void** g_services2 = nullptr;

}  // namespace host
}  // namespace qpr
