/*
 * Holds the one display shared by all callers, without owning it.
 */
#include "common/serverwait.h"

namespace {
ServerWaitDisplay* g_display = nullptr;
}

ServerWaitDisplay* serverWaitDisplay()
{
    return g_display;
}

void setServerWaitDisplay(ServerWaitDisplay* display)
{
    g_display = display;
}
