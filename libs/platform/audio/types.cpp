/*
 * Turns the audio layer's error codes into fixed Turkish texts and wraps those texts in Error
 * values. One switch holds the texts and both audio_error overloads read it, so a failure reads
 * the same with or without a cause.
 */
#include "platform/audio/types.h"

namespace tulmo::platform::audio {

std::string_view audio_errc_text(AudioErrc code) {
    switch (code) {
        case AudioErrc::NotFound:
            return "öğe bulunamadı";
        case AudioErrc::DeviceInvalidated:
            return "ses cihazı artık kullanılamıyor";
        case AudioErrc::NotInitialized:
            return "ses akışı hazırlanmadı";
        case AudioErrc::AlreadyInitialized:
            return "ses akışı zaten hazırlandı";
        case AudioErrc::WrongEndpointType:
            return "uç nokta türü bu işe uygun değil";
        case AudioErrc::BufferTooLarge:
            return "istenen tampon boş yerden büyük";
        case AudioErrc::OutOfOrder:
            return "tampon işlemleri sırasız";
        case AudioErrc::UnsupportedFormat:
            return "ses biçimi desteklenmiyor";
        case AudioErrc::InvalidSize:
            return "geçersiz tampon boyutu";
        case AudioErrc::EventHandleNotSet:
            return "akış olayı ayarlanmadı";
        case AudioErrc::ServiceNotRunning:
            return "ses hizmeti çalışmıyor";
        case AudioErrc::InvalidArg:
            return "geçersiz değer";
        case AudioErrc::NotRunning:
            return "ses akışı çalışmıyor";
        case AudioErrc::Failed:
            return "ses işlemi başarısız";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer, which
    // gets the text of Failed. With no default case, compilers that check switches can point out
    // an enumerator added without a text.
    return "ses işlemi başarısız";
}

Error audio_error(AudioErrc code) { return Error(std::string(audio_errc_text(code))); }

Error audio_error(AudioErrc code, std::string cause) {
    return Error(std::string(audio_errc_text(code)), std::move(cause));
}

}  // namespace tulmo::platform::audio
