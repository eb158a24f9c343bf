/*
 * Builds the receive filter's settings page from its IAudioReceiveSettings values and writes edits
 * back. Each setting is registered with changes_ as a pair: one function giving its current text
 * and one applying it. Every widget edit sets the page's dirty state from changes_. closing wipes
 * that state and the login fields.
 */
#include "filters/audio/pages/receive_audio_page.h"

#include <QFormLayout>
#include <QSlider>

namespace vtl::audio {

QWidget* ReceiveAudioPage::build(QWidget* parent) {
    IAudioReceiveSettings* audio = object<IAudioReceiveSettings>();
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);

    // The 45-byte password buffer holds the 44-digit hexadecimal form and its terminator; the user
    // buffer holds 7 characters, matching the login fields' limits below.
    char host[256] = {}, user[8] = {}, password[45] = {};
    int32_t port = 0, socketType = 0, audioType = 0;
    int16_t volume = 0;
    audio->GetAddress(host, sizeof host, &port);
    audio->GetLogin(user, sizeof user, password, sizeof password);
    audio->GetSocketType(&socketType);
    audio->GetAudioType(&audioType);
    audio->GetSamplingVolume(&volume);

    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(QStringLiteral("volume"));
    slider->setRange(0, kSamplingVolumeMax);
    slider->setValue(volume);
    auto* type = qt::listField(page, "audioType", {"True Speech", "G.723"});
    // The stored audio and socket types count from 1, while list indices count from 0, so type 1
    // selects the first entry; the setters below add 1 back.
    qt::chooseIndex(type, audioType - 1);
    login_ = std::make_unique<qt::LoginFields>(page, 7, 44);
    std::string stored = password;
    // The local array is zeroed once its text is copied, and the copy goes to qt::wipe after
    // loading.
    std::fill(std::begin(password), std::end(password), '\0');
    login_->load(user, stored);
    qt::wipe(stored);
    auto* hostField = qt::textField(page, "host", 255);
    hostField->setText(QString::fromUtf8(host));
    auto* portField = qt::numberField(page, "port", 65535, port);
    auto* transport = qt::listField(page, "socketType", {"TCP", "UDP"});
    qt::chooseIndex(transport, socketType - 1);

    form->addRow(QStringLiteral("Sampling Audio Volume"), slider);
    form->addRow(QStringLiteral("Audio Type"), type);
    form->addRow(QStringLiteral("ID"), login_->user());
    form->addRow(QStringLiteral("Password"), login_->password());
    form->addRow(QString(), login_->guest());
    form->addRow(QStringLiteral("IP Address or URL"), hostField);
    form->addRow(QStringLiteral("Port number"), portField);
    form->addRow(QStringLiteral("Socket Type"), transport);

    changes_.wipe();
    // The address and port form one change, so an edit to either is applied by a single SetAddress
    // carrying both.
    changes_.add(
        [hostField, portField] { return qt::textOf(hostField) + '\n' + qt::textOf(portField); },
        [hostField, portField, audio] {
            const std::string h = qt::textOf(hostField);
            return audio->SetAddress(h.c_str(), portField->text().toInt());
        });
    changes_.add([this] { return login_->userText() + '\n' + login_->passwordText(); },
                 [this, audio] {
                     const std::string u = login_->userText();
                     std::string p = login_->passwordText();
                     const Result r = audio->SetLogin(u.c_str(), p.c_str());
                     // The password copy is wiped after SetLogin, whatever its result.
                     qt::wipe(p);
                     return r;
                 });
    changes_.add(
        [transport] { return qt::textOf(transport); },
        [transport, audio] { return audio->SetSocketType(transport->currentIndex() + 1); });
    changes_.add([type] { return qt::textOf(type); },
                 [type, audio] { return audio->SetAudioType(type->currentIndex() + 1); });
    changes_.add([slider] { return std::to_string(slider->value()); },
                 [slider, audio] { return audio->SetSamplingVolume(int16_t(slider->value())); });

    // Each edit recomputes the dirty state from every registered change rather than simply setting
    // it.
    auto edited = [this] { setDirty(changes_.anyChanged()); };
    login_->onEdit(edited);
    QObject::connect(hostField, &QLineEdit::textEdited, hostField, edited);
    QObject::connect(portField, &QLineEdit::textEdited, portField, edited);
    QObject::connect(transport, &QComboBox::activated, transport, edited);
    QObject::connect(type, &QComboBox::activated, type, edited);
    QObject::connect(slider, &QSlider::valueChanged, slider, edited);
    return page;
}

void ReceiveAudioPage::closing() {
    changes_.wipe();
    if (login_) login_->wipe();
    login_.reset();
}

}  // namespace vtl::audio
