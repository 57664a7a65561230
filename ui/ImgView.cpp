#include "ui/ImgView.h"

CImgView::CImgView(QWidget* parent) : QFrame(parent) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setMinimumSize(0, 0);
}

void CImgView::ClearPicture() {
  m_strPath.clear();
  update();
}
