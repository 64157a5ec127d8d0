// One SDL start for the whole widget test binary.
#include "screen_picture.h"

namespace {

::testing::Environment *const window = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace
