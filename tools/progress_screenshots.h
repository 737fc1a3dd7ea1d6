#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace casefolio::list {
class Tkiji_ichiran;
}

// Pictures of the progress dialogs above the list window: reading (count not known), sort
// (count known) and the export. save(window, file name) takes one picture.
bool saveProgressPictures(casefolio::list::Tkiji_ichiran& list,
                          const std::function<bool(QWidget*, const char*)>& save);
