// For the build.records_cannot_include_app test: what records/ may not do. Compiled against
// records' own include root, it must fail.
#include "app/diagnostics.hpp"
