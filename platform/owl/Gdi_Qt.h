#pragma once
// The layer's own: the Qt font behind a font object.

#include "platform/owl/Gdi.h"

#include <QFont>

namespace owl {
const QFont& QtFontOf(const TFont& font);
} // namespace owl
