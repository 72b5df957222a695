/*
 * Collects what Qt's model tester reports through the message handler and turns the reports nobody
 * took into test failures. While a watch lives, Handler keeps messages of the tester's category
 * and hands others to the handler that was installed before.
 */
#include "tests/ui/model_watch.h"

#include <QAbstractItemModelTester>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace harness {
namespace {

// The tester reports through Qt's log; the handler is process-wide, so the
// newest watch takes the reports.
ModelWatch* g_current = nullptr;

}  // namespace

ModelWatch::ModelWatch(QAbstractItemModel* model) : m_outer(g_current) {
  // The tester already checks the model while it is being constructed, so the handler must be
  // ready to store reports first.
  g_current = this;
  m_previous = qInstallMessageHandler(&ModelWatch::Handler);
  m_tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning, model);
}

ModelWatch::~ModelWatch() {
  // Null if the model went first and took the tester with it, which makes this delete a no-op.
  delete m_tester.data();
  qInstallMessageHandler(m_previous);
  g_current = m_outer;
  for (const std::string& fault : m_faults) ADD_FAILURE() << "item model: " << fault;
}

std::vector<std::string> ModelWatch::TakeFaults() {
  std::vector<std::string> faults;
  faults.swap(m_faults);
  return faults;
}

void ModelWatch::Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_current != nullptr && context.category != nullptr && std::strcmp(context.category, "qt.modeltest") == 0) {
    g_current->m_faults.push_back(message.toStdString());
    return;
  }
  QtMessageHandler previous = g_current != nullptr ? g_current->m_previous : nullptr;
  if (previous != nullptr) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
}

}  // namespace harness
