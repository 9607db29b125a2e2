/*
 * Keeps a separate last error per thread, starting at NO_ERROR.
 */
#include "platform/svc/Svc.h"

namespace svc {

namespace {
thread_local DWORD t_lastError = NO_ERROR;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

}  // namespace svc
