/*
 * Resets the store record and maps an earn system to its flag.
 */
#include "agent/core/records/StoreParam.h"

void CStoreParam::Reset() { *this = CStoreParam{}; }

int StampFlagOf(const std::string& earnSystem) { return earnSystem == "cd_stamp" ? 1 : 0; }
