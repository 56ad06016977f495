// Construction of the main window: the controls, their places and the
// start-up steps.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "media/Refresh.h"
#include "ui/Appearance.h"
#include "ui/Form1.h"
#include "ui/MediaTreeModel.h"
#include "ui/TargetDialog.h"

namespace kalvorin::ui {

namespace {

// Captions start 16 pixels in and fields at 165, so FieldLabel fits each caption into 165 - 4 - 16
// = 145 pixels, and every SectorField shares the same left edge.
constexpr int kCaptionLeft = 16;
constexpr int kFieldLeft = 165;
constexpr int kCaptionGap = 4;

// Sets the Qt object name and hands back the same pointer with its own type, so a widget can be
// made, named and stored in one expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Builds a 108 by 21 field at kFieldLeft that takes digits only. The validator accepts any run of
// 0-9, including the empty text, so signs, spaces and separators cannot be typed. The validator is
// the field's child and is destroyed with it.
QLineEdit* SectorField(QWidget* parent, const char* name, int top) {
  auto* field = Named(new QLineEdit(parent), name);
  field->setGeometry(kFieldLeft, top, 108, 21);
  field->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
  field->setFont(InterfaceFont(8, true));
  return field;
}

// The captions of the copy fields are placed for Tahoma's widths: with a
// wider fallback font a caption is set smaller, down to 6 points, until it
// ends kCaptionGap pixels before its field.
QLabel* FieldLabel(QWidget* parent, const char* name, const QString& text, int top) {
  auto* label = Named(new QLabel(text, parent), name);
  QFont font = InterfaceFont(8, true);
  const int room = kFieldLeft - kCaptionGap - kCaptionLeft;
  // Shrinks the font by half points while the caption is wider than the room. A caption too wide
  // at 8 points is tried at 7.5, 7, 6.5 and 6, and the loop stops at 6 even when the text still
  // overflows.
  while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 6.0) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  label->setFont(font);
  // The label box is 149 pixels wide, 4 more than the room measured above, so the gap before the
  // field comes from the font size, not from clipping.
  label->setGeometry(kCaptionLeft, top, kFieldLeft - kCaptionLeft, 17);
  return label;
}

// Group boxes get a bold caption and an absolute place in their parent; Panel2 has no layout, so
// these rectangles are the final positions.
QGroupBox* CaptionedBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& place) {
  auto* box = Named(new QGroupBox(caption, parent), name);
  QFont bold = InterfaceFont(8, true);
  bold.setBold(true);
  box->setFont(bold);
  box->setGeometry(place);
  // The caption sits on the frame's top line, the controls' places below it.
  box->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 2px; }"));
  return box;
}

}  // namespace

// The order matters. The widgets exist before FindProgramDisk and the first refresh use the
// window, and the dock and detection fields of state_ are set before that refresh runs. The target
// dialog is made last, over the same state_ and dialog service.
Form1::Form1(device::Platform& platform, DialogService& dialogs, QWidget* parent)
    : QMainWindow(parent), platform_(platform), dialogs_(dialogs) {
  BuildLayout();
  media::FindProgramDisk(platform_, *this, state_);
  state_.IdUSBDock = "201804";
  state_.NumDisqueDock = -1;
  state_.DetectionVolumes = false;
  ToolButton_RefreshClick();
  Panel2_->hide();
  job_.TraitementEnCours = false;
  state_.GroupeImages = false;
  targetDialog_ = std::make_unique<Form_SelSupportCbl>(state_, dialogs_);
}

Form1::~Form1() {
  // The view must not reach the tree while the window's children are
  // destroyed, after state_ is gone.
  VST_Support_->setModel(nullptr);
  // model_ is deleted here, in the destructor body, because members such as state_ are destroyed
  // before QMainWindow deletes its children, and the model was built over state_.
  delete model_;
}

// The window has a fixed size of 1018 by 561 and stacks, top to bottom, Panel1 (tool bar and media
// tree), Panel2 and the status bar; only Panel1 is given stretch.
void Form1::BuildLayout() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kalvorin 2"));
  setWindowIcon(LoadIcon("app"));
  // No maximize button hint is given, which together with the fixed size keeps the window at one
  // size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(InterfaceFont(8));
  setFixedSize(1018, 561);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);

  Panel1_ = Named(new QWidget(central), "Panel1");
  auto* panel1Layout = new QVBoxLayout(Panel1_);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  panel1Layout->setSpacing(0);
  BuildToolBar(Panel1_);
  panel1Layout->addWidget(ToolBar1_);

  model_ = new MediaTreeModel(state_, this);
  VST_Support_ = Named(new QTreeView(Panel1_), "VST_Support");
  VST_Support_->setModel(model_);
  SetUpMediaTreeView(*VST_Support_);
  // Connected after setModel: the view replaces its selection model when a model is set, so a
  // connection made earlier would follow the discarded one.
  connect(VST_Support_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &Form1::VST_SupportChange);
  // Each node remembers whether the user left it open, so that a node he
  // collapsed stays collapsed when the model is reset (adding an image).
  connect(VST_Support_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    // NodeOf may give no node; such an index is ignored.
    if (media::MediaNode* node = model_->NodeOf(index)) node->expanded = true;
  });
  connect(VST_Support_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (media::MediaNode* node = model_->NodeOf(index)) node->expanded = false;
  });
  panel1Layout->addWidget(VST_Support_, 1);
  layout->addWidget(Panel1_, 1);

  // Must follow setCentralWidget, since BuildPanel2 parents Panel2 to centralWidget().
  BuildPanel2();
  layout->addWidget(Panel2_);

  StatusBar1_ = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1_->setSizeGripEnabled(false);
  StatusBar1_->setFixedHeight(30);
  // The bar runs from 0 to 100, so SetProgress takes a percentage. It shows no text and has a
  // fixed 600 pixels, and the status label beside it takes the rest of the width.
  ProgressBar1_ = Named(new QProgressBar(StatusBar1_), "ProgressBar1");
  ProgressBar1_->setRange(0, 100);
  ProgressBar1_->setValue(0);
  ProgressBar1_->setTextVisible(false);
  ProgressBar1_->setFixedSize(600, 30);
  statusText_ = Named(new QLabel(StatusBar1_), "StatusBar1Panel1");
  statusText_->setMinimumWidth(50);
  StatusBar1_->addWidget(ProgressBar1_, 0);
  StatusBar1_->addWidget(statusText_, 1);
  StatusBar1_->setContentsMargins(0, 0, 0, 0);
  StatusBar1_->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
  setStatusBar(StatusBar1_);
}

// Adds an icon action to ToolBar1_ and gives both the action and the tool button the bar made for
// it the same object name. It sizes the button 55 by 54 to fill the 54-pixel bar and runs
// `handler` on this window whenever the action is triggered.
QAction* Form1::AddToolButton(const char* name, const char* icon, const QString& tooltip,
                              void (Form1::*handler)()) {
  QAction* action = ToolBar1_->addAction(LoadIcon(icon), tooltip);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(tooltip);
  auto* button = qobject_cast<QToolButton*>(ToolBar1_->widgetForAction(action));
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(55, 54);
  connect(action, &QAction::triggered, this, handler);
  return action;
}

void Form1::BuildToolBar(QWidget* panel) {
  ToolBar1_ = Named(new QToolBar(panel), "ToolBar1");
  ToolBar1_->setFixedHeight(54);
  ToolBar1_->setIconSize(QSize(48, 48));
  ToolBar1_->setMovable(false);
  ToolBar1_->setFloatable(false);
  ToolBar1_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1_->setContextMenuPolicy(Qt::PreventContextMenu);
  ToolBar1_->setStyleSheet(
      QStringLiteral("QToolBar { spacing: 0px; padding: 0px; border: none; }"
                     "QToolBar::separator { width: 8px; }"));
  // Separators split the buttons into refresh, volume detection, image adding, and a last group of
  // check, copy and erase.
  AddToolButton("ToolButton_Refresh", "refresh", QStringLiteral("Rafraîchir la liste des supports"),
                &Form1::ToolButton_RefreshClick);
  ToolBar1_->addSeparator();
  AddToolButton("ToolButton_DetectPartition", "detect",
                QStringLiteral("Détection des volumes logiques"),
                &Form1::ToolButton_DetectPartitionClick);
  ToolBar1_->addSeparator();
  AddToolButton("ToolButton_AddImg", "addimage", QStringLiteral("Ajouter une image disque"),
                &Form1::ToolButton_AddImgClick);
  ToolBar1_->addSeparator();
  AddToolButton("ToolButton_Check", "check", QStringLiteral("Contrôler l'intégrité du support"),
                &Form1::ToolButton_CheckClick);
  AddToolButton("ToolButton_Copy", "copy", QStringLiteral("Copier le support"),
                &Form1::ToolButton_CopyClick);
  AddToolButton("ToolButton_Erase", "erase", QStringLiteral("Formater le support"),
                &Form1::ToolButton_EraseClick);
}

// Panel2's children are placed by absolute geometry inside a 124-pixel band; the title label spans
// the whole 1018-pixel width.
void Form1::BuildPanel2() {
  Panel2_ = Named(new QWidget(centralWidget()), "Panel2");
  Panel2_->setFixedHeight(124);

  Label_SupportSource_ = Named(new QLabel(Panel2_), "Label_SupportSource");
  Label_SupportSource_->setGeometry(0, 0, 1018, 19);
  Label_SupportSource_->setAlignment(Qt::AlignCenter);
  Label_SupportSource_->setFont(InterfaceFont(12));
  // Without auto-fill the label paints no background, and the cyan Window colour set below would
  // not show.
  Label_SupportSource_->setAutoFillBackground(true);
  QPalette title = Label_SupportSource_->palette();
  title.setColor(QPalette::Window, QColor(0, 255, 255));
  title.setColor(QPalette::WindowText, QColor(255, 0, 0));
  Label_SupportSource_->setPalette(title);

  auto* groupBox1 =
      CaptionedBox(Panel2_, "GroupBox1", QStringLiteral("Paramètre"), QRect(1, 26, 225, 39));
  CheckBox_Erreur_ =
      Named(new QCheckBox(QStringLiteral("Ignorer les erreurs"), groupBox1), "CheckBox_Erreur");
  CheckBox_Erreur_->setFont(InterfaceFont(8, true));
  CheckBox_Erreur_->setGeometry(12, 16, 125, 17);
  CheckBox_Erreur_->setChecked(false);
  // ignoreErrors_ mirrors the check box and is what IgnoreErrors reports to the logic.
  connect(CheckBox_Erreur_, &QCheckBox::toggled, this,
          [this](bool checked) { ignoreErrors_ = checked; });

  // Placed at the same origin (232, 26) as the target-selection box below; it starts hidden.
  GroupBox_Verification_ = CaptionedBox(Panel2_, "GroupBox_Verification",
                                        QStringLiteral("Vérification"), QRect(232, 26, 300, 39));
  CheckBox_Verifier_ =
      Named(new QCheckBox(QStringLiteral("Vérifier l'effacement"), GroupBox_Verification_),
            "CheckBox_Verifier");
  CheckBox_Verifier_->setFont(InterfaceFont(8, true));
  CheckBox_Verifier_->setGeometry(12, 16, 150, 17);
  CheckBox_Verifier_->setChecked(false);
  ComboBox_ModeVerification_ =
      Named(new QComboBox(GroupBox_Verification_), "ComboBox_ModeVerification");
  ComboBox_ModeVerification_->setFont(InterfaceFont(8, true));
  ComboBox_ModeVerification_->addItem(QStringLiteral("complète"));
  ComboBox_ModeVerification_->addItem(QStringLiteral("échantillon"));
  ComboBox_ModeVerification_->setGeometry(170, 13, 120, 21);
  GroupBox_Verification_->hide();

  Button_Traitement_ = Named(new QPushButton(Panel2_), "Button_Traitement");
  Button_Traitement_->setGeometry(1, 71, 225, 50);
  Button_Traitement_->setFont(InterfaceFont(12, true));
  Button_Traitement_->setIconSize(QSize(32, 32));
  Button_Traitement_->setStyleSheet(QStringLiteral("text-align: left; padding-left: 5px;"));
  // Gives the button its idle text and tick icon before it is first shown.
  SetButtonRunning(false);
  connect(Button_Traitement_, &QPushButton::clicked, this, &Form1::Button_TraitementClick);

  GroupBox_SelSupportCible_ =
      CaptionedBox(Panel2_, "GroupBox_SelSupportCible",
                   QStringLiteral("Sélection du support cible"), QRect(232, 26, 498, 95));
  auto* disk = Named(
      new QPushButton(LoadIcon("small-drive"), QStringLiteral("Disque"), GroupBox_SelSupportCible_),
      "B_HDSource");
  disk->setFont(InterfaceFont(8, true));
  disk->setGeometry(50, 19, 81, 25);
  disk->setIconSize(QSize(20, 20));
  connect(disk, &QPushButton::clicked, this, &Form1::B_HDSourceClick);
  auto* file = Named(
      new QPushButton(LoadIcon("diskette"), QStringLiteral("Fichier"), GroupBox_SelSupportCible_),
      "B_FILESource");
  file->setFont(InterfaceFont(8, true));
  file->setGeometry(137, 18, 81, 25);
  file->setIconSize(QSize(20, 20));
  connect(file, &QPushButton::clicked, this, &Form1::B_FILESourceClick);
  auto* targetLabel =
      Named(new QLabel(QStringLiteral("Cible : "), GroupBox_SelSupportCible_), "Label2");
  targetLabel->setFont(InterfaceFont(8, true));
  targetLabel->setGeometry(11, 52, 38, 17);
  Edit1_ = Named(new QLineEdit(GroupBox_SelSupportCible_), "Edit1");
  Edit1_->setFont(InterfaceFont(8, true));
  Edit1_->setGeometry(50, 50, 439, 21);
  // Read-only, so the target shown here is only ever set by code, not typed.
  Edit1_->setReadOnly(true);

  GroupBox_ParamCopie_ =
      CaptionedBox(Panel2_, "GroupBox_ParamCopie", QStringLiteral("Paramètres de copie"),
                   QRect(736, 25, 281, 96));
  // Each caption sits 3 pixels below the top of its 21-pixel field (18 against 15), and the three
  // rows are 27 pixels apart.
  FieldLabel(GroupBox_ParamCopie_, "Label3", QStringLiteral("1er Secteur source :"), 18);
  Edit_FirstSctSource_ = SectorField(GroupBox_ParamCopie_, "Edit_FirstSctSource", 15);
  FieldLabel(GroupBox_ParamCopie_, "Label4", QStringLiteral("1er Secteur cible :"), 45);
  Edit_FirstSctCible_ = SectorField(GroupBox_ParamCopie_, "Edit_FirstSctCible", 42);
  FieldLabel(GroupBox_ParamCopie_, "Label5", QStringLiteral("Nombre de secteurs à copier :"), 72);
  Edit_NBSctCopie_ = SectorField(GroupBox_ParamCopie_, "Edit_NBSctCopie", 69);
}

// Switches the one processing button between starting (tick) and stopping (cross); text and icon
// always change together.
void Form1::SetButtonRunning(bool running) {
  Button_Traitement_->setText(running ? QStringLiteral("Arrêter le traitement")
                                      : QStringLiteral("Démarrer le traitement"));
  Button_Traitement_->setIcon(LoadIcon(running ? "cross" : "tick"));
}

}  // namespace kalvorin::ui
