/*
 * Each window class has a struct of plain pointers, and an overload of Controls picks that struct
 * from the window's static type. The struct's constructor looks up every listed child by object
 * name and type through ControlOf. All lookups happen at construction, so a renamed or retyped
 * control throws std::logic_error before the test acts, and a half-filled struct is never
 * returned. The pointers belong to the window and hold only while it lives; after
 * TSessionForm::reset() they dangle. findChild searches all descendants, so controls inside pages
 * and group boxes are found from the window itself.
 */
#ifndef TESSARLINK_TESTS_SUPPORT_WINDOWCONTROLS_H
#define TESSARLINK_TESTS_SUPPORT_WINDOWCONTROLS_H

// The controls of the program's windows as a test sees them: found by their object names,
// which are the control names of the window layouts. Windows keep their generated forms to
// themselves; a test drives them as a user would, through these.

#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/TFDevDetails.h"
#include "gui/environment/TFServiceDetails.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"
#include "gui/startup/TFAskHigherCOM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include <stdexcept>
#include <string>

// The child of window with that object name and type; a missing one is a broken test.
template <class Widget> Widget* ControlOf(const QWidget& window, const char* name) {
    // findChild looks through all descendants and matches name and type together, so a control
    // that exists under the name but has another type is reported as missing. The error names both
    // the control and the window's object name, so a failing test shows which layout went out of
    // step.
    auto* control = window.findChild<Widget*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("no control ") + name + " in " +
                               window.objectName().toStdString());
    return control;
}

// Main window controls, from the settings page TSSettings, the information page TSInfo and the
// buttons outside them. Members are initialised in declaration order, which this list follows, so
// when several names are absent the first one in that order is the one reported.
struct TForm1Controls {
    explicit TForm1Controls(const QWidget& w)
        : PageControl1(ControlOf<QTabWidget>(w, "PageControl1")),
          TSSettings(ControlOf<QWidget>(w, "TSSettings")), Label7(ControlOf<QLabel>(w, "Label7")),
          ELocalName(ControlOf<QLineEdit>(w, "ELocalName")), Label6(ControlOf<QLabel>(w, "Label6")),
          EPIN(ControlOf<QLineEdit>(w, "EPIN")), GBSecurity(ControlOf<QGroupBox>(w, "GBSecurity")),
          CBEnforceAuthentication(ControlOf<QCheckBox>(w, "CBEnforceAuthentication")),
          CBEnforceEncryption(ControlOf<QCheckBox>(w, "CBEnforceEncryption")),
          CBScannable(ControlOf<QCheckBox>(w, "CBScannable")),
          CBPageable(ControlOf<QCheckBox>(w, "CBPageable")),
          CBPairable(ControlOf<QCheckBox>(w, "CBPairable")),
          GBMasterMode(ControlOf<QGroupBox>(w, "GBMasterMode")),
          LNameOfSlave(ControlOf<QLabel>(w, "LNameOfSlave")),
          ENameOfSlave(ControlOf<QLineEdit>(w, "ENameOfSlave")),
          CBEnableMasterMode(ControlOf<QCheckBox>(w, "CBEnableMasterMode")),
          CBDiscOnDtrDrop(ControlOf<QCheckBox>(w, "CBDiscOnDtrDrop")),
          CBConOnDtr(ControlOf<QCheckBox>(w, "CBConOnDtr")), CBReconn(ControlOf<QCheckBox>(w, "CBReconn")),
          CBConfigDisable(ControlOf<QCheckBox>(w, "CBConfigDisable")),
          CBDummDoedelMode(ControlOf<QCheckBox>(w, "CBDummDoedelMode")),
          BRS232Settings(ControlOf<QPushButton>(w, "BRS232Settings")),
          BATSettings(ControlOf<QPushButton>(w, "BATSettings")),
          CBAutoSDP(ControlOf<QCheckBox>(w, "CBAutoSDP")),
          BDefaultSettings(ControlOf<QPushButton>(w, "BDefaultSettings")),
          BReadBack(ControlOf<QPushButton>(w, "BReadBack")), BApply(ControlOf<QPushButton>(w, "BApply")),
          TSInfo(ControlOf<QWidget>(w, "TSInfo")), Label1(ControlOf<QLabel>(w, "Label1")),
          EBD_ADDR(ControlOf<QLineEdit>(w, "EBD_ADDR")), Label5(ControlOf<QLabel>(w, "Label5")),
          EEBMRevision(ControlOf<QLineEdit>(w, "EEBMRevision")), Label8(ControlOf<QLabel>(w, "Label8")),
          EFirmwareVersion(ControlOf<QLineEdit>(w, "EFirmwareVersion")),
          LVersion(ControlOf<QLabel>(w, "LVersion")), LOnlineService(ControlOf<QLabel>(w, "LOnlineService")),
          LabelServiceURL(ControlOf<QLabel>(w, "LabelServiceURL")), Panel1(ControlOf<QFrame>(w, "Panel1")),
          LTabSheetHelp(ControlOf<QLabel>(w, "LTabSheetHelp")), Bevel1(ControlOf<QFrame>(w, "Bevel1")),
          BExit(ControlOf<QPushButton>(w, "BExit")) {}
    // A QTabWidget, so a test can switch its pages with setCurrentIndex or setCurrentWidget.
    QTabWidget* PageControl1;
    // Pages are looked up as plain QWidget, so any widget class under that name passes.
    QWidget* TSSettings;
    QLabel* Label7;
    QLineEdit* ELocalName;
    QLabel* Label6;
    QLineEdit* EPIN;
    QGroupBox* GBSecurity;
    QCheckBox* CBEnforceAuthentication;
    QCheckBox* CBEnforceEncryption;
    QCheckBox* CBScannable;
    QCheckBox* CBPageable;
    QCheckBox* CBPairable;
    QGroupBox* GBMasterMode;
    QLabel* LNameOfSlave;
    QLineEdit* ENameOfSlave;
    QCheckBox* CBEnableMasterMode;
    QCheckBox* CBDiscOnDtrDrop;
    QCheckBox* CBConOnDtr;
    QCheckBox* CBReconn;
    QCheckBox* CBConfigDisable;
    QCheckBox* CBDummDoedelMode;
    QPushButton* BRS232Settings;
    QPushButton* BATSettings;
    // QuietMainWindow unchecks this box once the window is shown.
    QCheckBox* CBAutoSDP;
    QPushButton* BDefaultSettings;
    QPushButton* BReadBack;
    QPushButton* BApply;
    QWidget* TSInfo;
    QLabel* Label1;
    QLineEdit* EBD_ADDR;
    QLabel* Label5;
    QLineEdit* EEBMRevision;
    QLabel* Label8;
    QLineEdit* EFirmwareVersion;
    QLabel* LVersion;
    QLabel* LOnlineService;
    QLabel* LabelServiceURL;
    QFrame* Panel1;
    QLabel* LTabSheetHelp;
    QFrame* Bevel1;
    QPushButton* BExit;
};

// Controls of the RS-232 settings dialog. The line settings are combo boxes, chosen by index or
// text. Each radio button is a member of its own, so a test clicks the one it wants rather than
// going through RGConnectedTo.
struct TRS232Controls {
    explicit TRS232Controls(const QWidget& w)
        : GBSettings(ControlOf<QGroupBox>(w, "GBSettings")), LBaudRate(ControlOf<QLabel>(w, "LBaudRate")),
          CBBaudRate(ControlOf<QComboBox>(w, "CBBaudRate")), LDataBits(ControlOf<QLabel>(w, "LDataBits")),
          CBDataBits(ControlOf<QComboBox>(w, "CBDataBits")), LParity(ControlOf<QLabel>(w, "LParity")),
          CBParity(ControlOf<QComboBox>(w, "CBParity")), LStopBits(ControlOf<QLabel>(w, "LStopBits")),
          CBStopBits(ControlOf<QComboBox>(w, "CBStopBits")),
          LFlowControl(ControlOf<QLabel>(w, "LFlowControl")),
          CBFlowControl(ControlOf<QComboBox>(w, "CBFlowControl")),
          RGConnectedTo(ControlOf<QGroupBox>(w, "RGConnectedTo")),
          RGConnectedToAuto(ControlOf<QRadioButton>(w, "RGConnectedToAuto")),
          RGConnectedToModem(ControlOf<QRadioButton>(w, "RGConnectedToModem")),
          RGConnectedToPC(ControlOf<QRadioButton>(w, "RGConnectedToPC")),
          GBRPN(ControlOf<QGroupBox>(w, "GBRPN")), CBIgnoreRPN(ControlOf<QCheckBox>(w, "CBIgnoreRPN")),
          CBSendRPN(ControlOf<QCheckBox>(w, "CBSendRPN")),
          GBOtherSettings(ControlOf<QGroupBox>(w, "GBOtherSettings")),
          CBLowLatency(ControlOf<QCheckBox>(w, "CBLowLatency")),
          CBAckNak(ControlOf<QCheckBox>(w, "CBAckNak")), BDefault(ControlOf<QPushButton>(w, "BDefault")),
          BOk(ControlOf<QPushButton>(w, "BOk")), BCancel(ControlOf<QPushButton>(w, "BCancel")) {}
    QGroupBox* GBSettings;
    QLabel* LBaudRate;
    QComboBox* CBBaudRate;
    QLabel* LDataBits;
    QComboBox* CBDataBits;
    QLabel* LParity;
    QComboBox* CBParity;
    QLabel* LStopBits;
    QComboBox* CBStopBits;
    QLabel* LFlowControl;
    QComboBox* CBFlowControl;
    QGroupBox* RGConnectedTo;
    QRadioButton* RGConnectedToAuto;
    QRadioButton* RGConnectedToModem;
    QRadioButton* RGConnectedToPC;
    QGroupBox* GBRPN;
    QCheckBox* CBIgnoreRPN;
    QCheckBox* CBSendRPN;
    QGroupBox* GBOtherSettings;
    QCheckBox* CBLowLatency;
    QCheckBox* CBAckNak;
    QPushButton* BDefault;
    QPushButton* BOk;
    QPushButton* BCancel;
};

// Controls of the AT settings dialog. EDataTimeout is a QLineEdit, so a test enters the timeout as
// text.
struct TATControls {
    explicit TATControls(const QWidget& w)
        : CBEnLocal(ControlOf<QCheckBox>(w, "CBEnLocal")), CBEnRemote(ControlOf<QCheckBox>(w, "CBEnRemote")),
          LabelTimeout(ControlOf<QLabel>(w, "LabelTimeout")),
          EDataTimeout(ControlOf<QLineEdit>(w, "EDataTimeout")), LabelMs(ControlOf<QLabel>(w, "LabelMs")),
          BOk(ControlOf<QPushButton>(w, "BOk")), BCancel(ControlOf<QPushButton>(w, "BCancel")) {}
    QCheckBox* CBEnLocal;
    QCheckBox* CBEnRemote;
    QLabel* LabelTimeout;
    QLineEdit* EDataTimeout;
    QLabel* LabelMs;
    QPushButton* BOk;
    QPushButton* BCancel;
};

// The buttons here are named BBOk and BBCancel, unlike BOk and BCancel in the other dialogs. Names
// are taken exactly as the layout gives them, and any mismatch throws at construction.
struct TAskHigherCOMControls {
    explicit TAskHigherCOMControls(const QWidget& w)
        : LDescription(ControlOf<QLabel>(w, "LDescription")), CBCOM(ControlOf<QComboBox>(w, "CBCOM")),
          CBBTCom(ControlOf<QCheckBox>(w, "CBBTCom")), BBOk(ControlOf<QPushButton>(w, "BBOk")),
          BBCancel(ControlOf<QPushButton>(w, "BBCancel")) {}
    QLabel* LDescription;
    QComboBox* CBCOM;
    QCheckBox* CBBTCom;
    QPushButton* BBOk;
    QPushButton* BBCancel;
};

// Device details window. Every value is shown in a QLineEdit, which a test reads with text().
struct TDevDetailsControls {
    explicit TDevDetailsControls(const QWidget& w)
        : EName(ControlOf<QLineEdit>(w, "EName")), Label1(ControlOf<QLabel>(w, "Label1")),
          EBD_ADDR(ControlOf<QLineEdit>(w, "EBD_ADDR")), LCoD(ControlOf<QLabel>(w, "LCoD")),
          ECoD(ControlOf<QLineEdit>(w, "ECoD")), GBServiceInfo(ControlOf<QGroupBox>(w, "GBServiceInfo")),
          LMajorDC(ControlOf<QLabel>(w, "LMajorDC")), EMajorDC(ControlOf<QLineEdit>(w, "EMajorDC")),
          LMinorDC(ControlOf<QLabel>(w, "LMinorDC")), EMinorDC(ControlOf<QLineEdit>(w, "EMinorDC")),
          LServiceClass(ControlOf<QLabel>(w, "LServiceClass")),
          EServiceClass(ControlOf<QLineEdit>(w, "EServiceClass")), BOK(ControlOf<QPushButton>(w, "BOK")) {}
    QLineEdit* EName;
    QLabel* Label1;
    QLineEdit* EBD_ADDR;
    QLabel* LCoD;
    QLineEdit* ECoD;
    QGroupBox* GBServiceInfo;
    QLabel* LMajorDC;
    QLineEdit* EMajorDC;
    QLabel* LMinorDC;
    QLineEdit* EMinorDC;
    QLabel* LServiceClass;
    QLineEdit* EServiceClass;
    QPushButton* BOK;
};

// Service details window. Lookups run in member order, which puts Label6 before Label5, so if both
// are absent Label6 is the one reported.
struct TServiceDetailsControls {
    explicit TServiceDetailsControls(const QWidget& w)
        : Label1(ControlOf<QLabel>(w, "Label1")), ESN(ControlOf<QLineEdit>(w, "ESN")),
          Label2(ControlOf<QLabel>(w, "Label2")), ESD(ControlOf<QLineEdit>(w, "ESD")),
          Label3(ControlOf<QLabel>(w, "Label3")), EPN(ControlOf<QLineEdit>(w, "EPN")),
          Label4(ControlOf<QLabel>(w, "Label4")), ETimeStamp(ControlOf<QLineEdit>(w, "ETimeStamp")),
          GBDetails(ControlOf<QGroupBox>(w, "GBDetails")), Label6(ControlOf<QLabel>(w, "Label6")),
          EPSM(ControlOf<QLineEdit>(w, "EPSM")), Label5(ControlOf<QLabel>(w, "Label5")),
          ESCN(ControlOf<QLineEdit>(w, "ESCN")), Label7(ControlOf<QLabel>(w, "Label7")),
          EUUID(ControlOf<QLineEdit>(w, "EUUID")),
          EObjPushFormats(ControlOf<QLineEdit>(w, "EObjPushFormats")), BOK(ControlOf<QPushButton>(w, "BOK")) {
    }
    QLabel* Label1;
    QLineEdit* ESN;
    QLabel* Label2;
    QLineEdit* ESD;
    QLabel* Label3;
    QLineEdit* EPN;
    QLabel* Label4;
    QLineEdit* ETimeStamp;
    QGroupBox* GBDetails;
    QLabel* Label6;
    QLineEdit* EPSM;
    QLabel* Label5;
    QLineEdit* ESCN;
    QLabel* Label7;
    QLineEdit* EUUID;
    QLineEdit* EObjPushFormats;
    QPushButton* BOK;
};

// Animate1 must be a QLabel in this window, while TSDPControls accepts any widget under that name.
struct TSDP2Controls {
    explicit TSDP2Controls(const QWidget& w)
        : Animate1(ControlOf<QLabel>(w, "Animate1")), LStatus(ControlOf<QLabel>(w, "LStatus")),
          BClose(ControlOf<QPushButton>(w, "BClose")), StatusBar1(ControlOf<QStatusBar>(w, "StatusBar1")) {}
    QLabel* Animate1;
    QLabel* LStatus;
    QPushButton* BClose;
    QStatusBar* StatusBar1;
};

// Animate1 is looked up as plain QWidget: any widget class with that object name passes.
struct TSDPControls {
    explicit TSDPControls(const QWidget& w)
        : Animate1(ControlOf<QWidget>(w, "Animate1")), LStatus(ControlOf<QLabel>(w, "LStatus")),
          BClose(ControlOf<QPushButton>(w, "BClose")), StatusBar1(ControlOf<QStatusBar>(w, "StatusBar1")) {}
    QWidget* Animate1;
    QLabel* LStatus;
    QPushButton* BClose;
    QStatusBar* StatusBar1;
};

// EName and EPIN are QLineEdit, so TypeText can enter letters beyond ASCII into them.
struct TAsk4PINControls {
    explicit TAsk4PINControls(const QWidget& w)
        : EName(ControlOf<QLineEdit>(w, "EName")), LNIL(ControlOf<QLabel>(w, "LNIL")),
          Label2(ControlOf<QLabel>(w, "Label2")), Label1(ControlOf<QLabel>(w, "Label1")),
          EPIN(ControlOf<QLineEdit>(w, "EPIN")), BOK(ControlOf<QPushButton>(w, "BOK")),
          BCancel(ControlOf<QPushButton>(w, "BCancel")) {}
    QLineEdit* EName;
    QLabel* LNIL;
    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* EPIN;
    QPushButton* BOK;
    QPushButton* BCancel;
};

// Only the test button, the cancel button and one label are exposed.
struct TTestConControls {
    explicit TTestConControls(const QWidget& w)
        : Label1(ControlOf<QLabel>(w, "Label1")), BTest(ControlOf<QPushButton>(w, "BTest")),
          BCancel(ControlOf<QPushButton>(w, "BCancel")) {}
    QLabel* Label1;
    QPushButton* BTest;
    QPushButton* BCancel;
};

// The paired devices page, found in the main window.
struct TPairedControls {
    // Built only through PairedControls, so TForm1Controls and Controls(const TForm1&) do not
    // depend on the paired devices page. SGPaired is a QTableWidget, read cell by cell with
    // item(row, column), which gives nullptr for a cell that holds no item.
    explicit TPairedControls(const QWidget& w)
        : TSPairedDevices(ControlOf<QWidget>(w, "TSPairedDevices")),
          SGPaired(ControlOf<QTableWidget>(w, "SGPaired")),
          BDeletePairing(ControlOf<QPushButton>(w, "BDeletePairing")) {}
    QWidget* TSPairedDevices;
    QTableWidget* SGPaired;
    QPushButton* BDeletePairing;
};

// Overload resolution on the window's static type picks the struct. The window is passed on as a
// const QWidget&, and the struct comes back by value, copying only pointers.
inline TForm1Controls Controls(const TForm1& window) {
    return TForm1Controls(window);
}
inline TRS232Controls Controls(const TFRS232Settings& window) {
    return TRS232Controls(window);
}
inline TATControls Controls(const TFATSettings& window) {
    return TATControls(window);
}
inline TAskHigherCOMControls Controls(const TFAskHigherCOM& window) {
    return TAskHigherCOMControls(window);
}
inline TDevDetailsControls Controls(const TFDevDetails& window) {
    return TDevDetailsControls(window);
}
inline TServiceDetailsControls Controls(const TFServiceDetails& window) {
    return TServiceDetailsControls(window);
}
inline TSDP2Controls Controls(const TFSDP2& window) {
    return TSDP2Controls(window);
}
inline TSDPControls Controls(const TFSDP& window) {
    return TSDPControls(window);
}
inline TAsk4PINControls Controls(const TFAsk4PIN& window) {
    return TAsk4PINControls(window);
}
inline TTestConControls Controls(const TFTestCon& window) {
    return TTestConControls(window);
}
// It needs a name of its own, since Controls(const TForm1&) already returns TForm1Controls and
// overloads cannot differ by return type alone.
inline TPairedControls PairedControls(const TForm1& window) {
    return TPairedControls(window);
}

#endif
