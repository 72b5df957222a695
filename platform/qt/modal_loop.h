// The loop a modal dialog runs until EndDialog. Internal to the layer.
#pragma once

#include <QEventLoop>

namespace platform::ui {

class ModalLoop {
 public:
  void Run() {
    if (!ended) m_loop.exec(QEventLoop::DialogExec);
  }
  // Safe before Run starts: Run then returns at once.
  void End() {
    ended = true;
    m_loop.exit();
  }

  bool ended = false;

 private:
  QEventLoop m_loop;
};

}  // namespace platform::ui
