#include "platform/wdm/Kernel.h"
#include <gtest/gtest.h>
TEST(Wdm, Boots) { wdm::Kernel k; EXPECT_EQ(k.PoolBytesInUse(), 0u); }
