// The loop a modal dialog runs until EndDialog. Internal to the layer.
#pragma once

#include <memory>

class QEventLoop;

namespace platform::ui {

class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  void Run();
  // Safe before Run starts: Run then returns at once.
  void End();

  bool ended = false;

 private:
  std::unique_ptr<QEventLoop> m_loop;
};

}  // namespace platform::ui
