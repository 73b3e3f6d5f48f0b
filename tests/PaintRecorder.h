#pragma once
// Records what a label looks like each time it is painted: its text,
// colour and point size, as "text/#rrggbb/points".

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QStringList>

class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QLabel* label) : label_(label) { label_->installEventFilter(this); }
  ~PaintRecorder() override { label_->removeEventFilter(this); }

  QStringList seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      seen << label_->text() + "/" + label_->palette().color(QPalette::WindowText).name() + "/" +
                  QString::number(label_->font().pointSize());
    }
    return false;
  }

 private:
  QLabel* label_;
};
