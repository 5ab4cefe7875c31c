// Lets a window designed at a fixed size be made larger: each widget keeps its designed
// place and size and follows the window's growth on the edges it is tied to.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace quelvar {

class WindowGrowth : public QObject {
  Q_OBJECT

 public:
  // What a widget does with the room the window gains beyond its designed size.
  enum Follow {
    Stay = 0,
    MoveRight = 1,  // keeps its width, moves with the right edge
    MoveDown = 2,   // keeps its height, moves with the bottom edge
    Widen = 4,      // keeps its left edge, grows with the right edge
    Heighten = 8,   // keeps its top edge, grows with the bottom edge
  };

  // Watches `client`, designed at `designed`; the widgets are placed afresh from their
  // designed places each time it is resized.
  WindowGrowth(QWidget* client, QSize designed);

  // `widget` at its present place, which is its designed one.
  void Add(QWidget* widget, int follow);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Member {
    QWidget* widget;
    QRect designed;
    int follow;
  };

  void Place(QSize gained) const;

  QSize designed_;
  std::vector<Member> members_;
};

}  // namespace quelvar
