#pragma once
// The preview pane below the job list. It shows the selected downloaded
// picture; until one is loaded it is an empty framed area.
#include <QFrame>
#include <string>

class CImgView : public QFrame {
  Q_OBJECT
 public:
  explicit CImgView(QWidget* parent = nullptr);

  // Empties the preview.
  void ClearPicture();
  // Path of the picture shown, or "" when empty.
  const std::string& GetPicturePath() const { return m_strPath; }

 private:
  std::string m_strPath;
};
