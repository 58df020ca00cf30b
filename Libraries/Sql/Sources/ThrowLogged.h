#pragma once

#include "Utilities/Logger.h"

// Errors and misuses are logged, with the thrower's position, before they
// leave the layer, so the host sees the cause even when a caller swallows it.
#define SQL_THROW_LOGGED(exceptionExpression)                                                                          \
    do {                                                                                                               \
        const auto sqlThrowLoggedException = (exceptionExpression);                                                    \
        LOG_ERROR << sqlThrowLoggedException.what();                                                                   \
        throw sqlThrowLoggedException;                                                                                 \
    } while (false)
