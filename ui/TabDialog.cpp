/*
 * Builds the frame shared by the tab dialogs. The tab control takes all spare height, and under it
 * a button row, where a stretch pushes OK and Cancel to the right; OK is wired to accept and
 * Cancel to reject.
 */
#include "ui/TabDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/TabPageCtrl.h"

CTabDialog::CTabDialog(const QString& name, const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(title);

  m_pTab = new CTabPageCtrl(this);
  m_pTab->setObjectName(QStringLiteral("IDC_TAB"));
  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setObjectName(QStringLiteral("IDOK"));
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_pCancel->setObjectName(QStringLiteral("IDCANCEL"));

  m_pButtonRow = new QHBoxLayout;
  m_pButtonRow->addStretch(1);
  m_pButtonRow->addWidget(m_pOk);
  m_pButtonRow->addWidget(m_pCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pTab, 1);
  layout->addLayout(m_pButtonRow);

  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Index 0 puts the control before the stretch, so it sits at the row's left edge, apart from the
// buttons.
void CTabDialog::AddToButtonRow(QWidget* control) { m_pButtonRow->insertWidget(0, control); }
