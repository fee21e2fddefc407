#pragma once
// The layer's one way of running a box or dialog, so that tests can answer it.

#include <cstdint>
#include <string>

class QDialog;

namespace owl {

// The dialog's own result, or the answer a test arranged (then the dialog was closed without a
// result of its own); answered is set when a test answered.
int32_t RunModal(QDialog& dialog, const std::string& key, bool& answered);

} // namespace owl
