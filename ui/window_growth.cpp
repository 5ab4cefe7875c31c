#include "ui/window_growth.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace quelvar {

WindowGrowth::WindowGrowth(QWidget* client, QSize designed) : QObject(client), designed_(designed) {
  client->installEventFilter(this);
}

void WindowGrowth::Add(QWidget* widget, int follow) {
  members_.push_back({widget, widget->geometry(), follow});
}

bool WindowGrowth::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    const QSize size = static_cast<QWidget*>(watched)->size();
    // Below the designed size nothing shrinks: the window keeps that as its minimum.
    Place(QSize(std::max(0, size.width() - designed_.width()),
                std::max(0, size.height() - designed_.height())));
  }
  return QObject::eventFilter(watched, event);
}

void WindowGrowth::Place(QSize gained) const {
  for (const Member& m : members_) {
    QRect place = m.designed;
    if (m.follow & MoveRight) {
      place.translate(gained.width(), 0);
    }
    if (m.follow & MoveDown) {
      place.translate(0, gained.height());
    }
    if (m.follow & Widen) {
      place.setWidth(place.width() + gained.width());
    }
    if (m.follow & Heighten) {
      place.setHeight(place.height() + gained.height());
    }
    m.widget->setGeometry(place);
  }
}

}  // namespace quelvar
