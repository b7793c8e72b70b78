#pragma once

#include <QDialog>
#include <memory>

#include "app/job_option_controls.h"
#include "jobs/job_form.h"
#include "jobs/publicvar.h"
#include "jobs/settings_store.h"
#include "platform/prompter.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace trawlix {

// Up and down arrows that step the number in an edit within a range.
class TUpDown : public QWidget {
 public:
  TUpDown(QLineEdit* edit, int minimum, int maximum, int position, QWidget* parent);
  int Position() const { return position_; }
  void Step(int by);

 private:
  QLineEdit* edit_;
  int minimum_;
  int maximum_;
  int position_;
};

// What the two dialogs of job options share: the option controls, the page control with
// "Ok" and "Cancel" below it, and loading the stored defaults when first shown.
class TJobOptionsDialog : public QDialog {
 public:
  std::unique_ptr<JobOptionControls> options;
  QTabWidget* PageControl1;
  QPushButton* Ok;
  QPushButton* Cancel;

  virtual void FormShow() = 0;

  // The dialogs' size as first designed; they grow beyond it to show their texts.
  static constexpr int kDesignWidth = 532;
  static constexpr int kDesignHeight = 434;

 protected:
  TJobOptionsDialog(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent,
                    const char* searchDepthName, bool networkPage);
  // Puts the page control and the two buttons into the dialog, once its tabs are added.
  void LayOut();
  // Shows the 22 stored values with the dialog's defaults for absent ones.
  void LoadDefaults(DefaultsFor dialog);
  void showEvent(QShowEvent* event) override;

  TPublicVar& shared_;
  Prompter& prompter_;
  SettingsStore& store_;

 private:
  bool shown_ = false;
};

// The modal "Add Job" dialog: defines one job and fills the job record on a good "Ok".
class Tfrmaddurl : public TJobOptionsDialog {
 public:
  Tfrmaddurl(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent,
             SearchEndpoints endpoints = {});

  void FormShow() override;
  void OkClick();
  void CancelClick();

  QRadioButton* Ro_starturl;
  QLineEdit* edit_url;
  QRadioButton* RadioButton2;
  QComboBox* cb_Searchengineer;
  QLineEdit* edit_key;
  QCheckBox* ck_fresh;

 protected:
  void reject() override;

 private:
  SearchEndpoints endpoints_;
};

// The modal "Globe Setting" dialog: edits the stored defaults of every job option.
class Tfrmset : public TJobOptionsDialog {
 public:
  Tfrmset(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent);

  void FormShow() override;
  void OkClick();

  TUpDown* UpDown1;

 private:
  bool TestCounts();
};

}  // namespace trawlix
