/*
 * Runs a nested Qt event loop until End; ended records an early End, since exec would forget an
 * exit requested before it.
 */
#include "platform/qt/modal_loop.h"

#include <QEventLoop>

namespace platform::ui {

ModalLoop::ModalLoop() : m_loop(std::make_unique<QEventLoop>()) {}
ModalLoop::~ModalLoop() = default;

void ModalLoop::Run() {
  if (!ended) m_loop->exec(QEventLoop::DialogExec);
}

void ModalLoop::End() {
  ended = true;
  m_loop->exit();
}

}  // namespace platform::ui
