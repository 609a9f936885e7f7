/*
 * Declares the C-linkage start function, exported when building the app library and imported by
 * anything linking it.
 */
#pragma once

#include "platform/core/app_start.h"

#include <QtCore/qglobal.h>

#if defined(VELMORA_APP_BUILD)
#define VELMORA_APP_EXPORT Q_DECL_EXPORT
#else
#define VELMORA_APP_EXPORT Q_DECL_IMPORT
#endif

extern "C" VELMORA_APP_EXPORT int velmoraAppStart(const velmora::AppStartContext* context);
