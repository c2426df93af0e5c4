#pragma once

class QLineEdit;

namespace efatura::gui {

// A password box that shows "*" for every character, as the program's texts say, whatever the style
// would draw (Fusion draws "●").
void maskWithStars(QLineEdit *edit);

} // namespace efatura::gui
