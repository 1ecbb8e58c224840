#include "platform/audio/types.h"

namespace tulmo::platform::audio {

std::string_view audio_errc_text(AudioErrc code) {
    switch (code) {
        case AudioErrc::NotFound:
            return "öğe bulunamadı (0x80070490)";
        case AudioErrc::DeviceInvalidated:
            return "ses cihazı artık kullanılamıyor (0x88890004)";
        case AudioErrc::NotInitialized:
            return "ses akışı hazırlanmadı (0x88890001)";
        case AudioErrc::AlreadyInitialized:
            return "ses akışı zaten hazırlandı (0x88890002)";
        case AudioErrc::WrongEndpointType:
            return "uç nokta türü bu işe uygun değil (0x88890003)";
        case AudioErrc::BufferTooLarge:
            return "istenen tampon boş yerden büyük (0x88890006)";
        case AudioErrc::OutOfOrder:
            return "tampon işlemleri sırasız (0x88890007)";
        case AudioErrc::UnsupportedFormat:
            return "ses biçimi desteklenmiyor (0x88890008)";
        case AudioErrc::InvalidSize:
            return "geçersiz tampon boyutu (0x88890009)";
        case AudioErrc::EventHandleNotSet:
            return "akış olayı ayarlanmadı (0x88890014)";
        case AudioErrc::ServiceNotRunning:
            return "ses hizmeti çalışmıyor (0x88890010)";
        case AudioErrc::InvalidArg:
            return "geçersiz değer (0x80070057)";
        case AudioErrc::NotRunning:
            return "ses akışı çalışmıyor (0x88890005)";
        case AudioErrc::Failed:
            return "ses işlemi başarısız (0x80004005)";
    }
    return "ses işlemi başarısız (0x80004005)";
}

Error audio_error(AudioErrc code) { return Error(std::string(audio_errc_text(code))); }

Error audio_error(AudioErrc code, std::string cause) {
    return Error(std::string(audio_errc_text(code)), std::move(cause));
}

}  // namespace tulmo::platform::audio
