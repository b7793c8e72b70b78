#pragma once

#include <QDialog>

class QPushButton;

namespace trawlix {

class ShellOpener;
class THyperLink;
class TJstLabel;

// The About window: the product, its version and the maker, with links to the home page
// and the support address.
class Tfrmabout : public QDialog {
 public:
  Tfrmabout(ShellOpener& shell, QWidget* parent = nullptr);

  TJstLabel* JstLabel2;
  THyperLink* HyperLink1;
  THyperLink* HyperLink2;
  QPushButton* Button1;
};

}  // namespace trawlix
