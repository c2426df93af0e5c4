#pragma once

#include <QString>
#include <QStringList>

namespace efatura::gui {

// Hands a file to the desktop's own program for its kind (spreadsheet, PDF reader). Goes through here
// so that tests see what would have been opened instead of starting a program.
class Desktop {
public:
    // False when the desktop has no program for the file or refused it.
    static bool openFile(const QString &path);

    // Test hook: while installed, nothing is started; every path is recorded and `result` returned.
    class Hook {
    public:
        Hook();
        ~Hook();
        Hook(const Hook &) = delete;
        Hook &operator=(const Hook &) = delete;

        QStringList opened;
        bool result = true;
    };
};

} // namespace efatura::gui
