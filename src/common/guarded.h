#pragma once

#include "common/dialogs.h"
#include "common/errors.h"

#include <exception>
#include <utility>

// Wraps an event handler: an error that the handler does not catch ends it and
// is shown as one error box; the program goes on. Handlers are wrapped where
// they are connected, so no error unwinds through the toolkit's own code.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const BreloError& e) {
            dialogs().error(e.message());
        } catch (const std::exception& e) {
            dialogs().error(QString::fromLocal8Bit(e.what()));
        }
    };
}
