/*
 * Marks platform symbols as exported while building the library and as imported everywhere else.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VELMORA_PLATFORM_BUILD)
#define VELMORA_PLATFORM_EXPORT Q_DECL_EXPORT
#else
#define VELMORA_PLATFORM_EXPORT Q_DECL_IMPORT
#endif
