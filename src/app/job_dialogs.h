#pragma once

#include <QDialog>
#include <memory>

#include "app/job_option_controls.h"
#include "jobs/job_form.h"
#include "jobs/publicvar.h"
#include "jobs/settings_store.h"
#include "platform/prompter.h"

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

// The modal "Add Job" dialog: defines one job and fills the job record on a good "Ok".
class Tfrmaddurl : public QDialog {
 public:
  Tfrmaddurl(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent,
             SearchEndpoints endpoints = {});

  void FormShow();
  void OkClick();
  void CancelClick();

  QTabWidget* PageControl1;
  QRadioButton* Ro_starturl;
  QLineEdit* edit_url;
  QRadioButton* RadioButton2;
  QComboBox* cb_Searchengineer;
  QLineEdit* edit_key;
  QPushButton* Ok;
  QPushButton* Cancel;
  std::unique_ptr<JobOptionControls> options;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  TPublicVar& shared_;
  Prompter& prompter_;
  SettingsStore& store_;
  SearchEndpoints endpoints_;
  bool shown_ = false;
};

// The modal "Globe Setting" dialog: edits the stored defaults of every job option.
class Tfrmset : public QDialog {
 public:
  Tfrmset(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent);

  void FormShow();
  void OkClick();

  QTabWidget* PageControl1;
  TUpDown* UpDown1;
  QPushButton* Ok;
  QPushButton* Cancel;
  std::unique_ptr<JobOptionControls> options;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool TestCounts();

  TPublicVar& shared_;
  Prompter& prompter_;
  SettingsStore& store_;
  bool shown_ = false;
};

}  // namespace trawlix
