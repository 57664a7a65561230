#pragma once
// The About box: the logo, the version, the maker's notice and licence, and
// the links (home page, support mail when the build names one, guest book).
#include <QDialog>

class CLinkLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  CLinkLabel* HomePageLink() const { return m_pHomePage; }
  // Null when the build names no support mail address.
  CLinkLabel* SupportMailLink() const { return m_pSupportMail; }
  CLinkLabel* GuestBookLink() const { return m_pGuestBook; }

 private:
  CLinkLabel* m_pHomePage;
  CLinkLabel* m_pSupportMail;
  CLinkLabel* m_pGuestBook;
};
