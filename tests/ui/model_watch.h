// Qt's item-model tester on a model for as long as the watch lives: every
// rule a view relies on (counts across insertions and removals, indexes,
// changed ranges) is checked on each signal, and each broken one becomes a
// test failure.
#pragma once

#include <QPointer>
#include <QtGlobal>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemModelTester;

namespace harness {

class ModelWatch {
 public:
  explicit ModelWatch(QAbstractItemModel* model);
  ~ModelWatch();  // reports the faults not taken as failures
  ModelWatch(const ModelWatch&) = delete;
  ModelWatch& operator=(const ModelWatch&) = delete;

  // The faults found so far, which are then no longer reported.
  std::vector<std::string> TakeFaults();

 private:
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QPointer<QAbstractItemModelTester> m_tester;  // the model's child: gone with it
  std::vector<std::string> m_faults;
  ModelWatch* m_outer;  // the watch this one stands in front of
  QtMessageHandler m_previous;
};

}  // namespace harness
