/*
 * Exercises the layer operations on a temporary core that holds one recording with two tone
 * layers. The layers differ in loudness, so the peak of a file tells which of them went into it,
 * and hashes tell whether a file was changed or restored exactly. Each test builds its own
 * `RecordingCore`. Guards are confined to blocks or taken last, because the operations called with
 * the state lock it themselves.
 */
#include "controller/layers_ops.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/decode.h"

#include "controller/edit.h"
#include "controller/effects_edit.h"
#include "controller/testing/controller_testing.h"
#include "store/blake3.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::TestCore;
using testing::TestSound;

// Half a second of stereo: 24000 frames at 48000 per second, so 48000 samples. Both channels carry
// the same value, which makes the peak of the file about `amplitude`.
engine::DecodedAudio tone(double freq, float amplitude) {
    engine::DecodedAudio a{{}, 48000, 2};
    for (int i = 0; i < 24000; ++i) {
        const float v = amplitude * float(std::sin(2.0 * M_PI * freq * i / 48000.0));
        a.samples.push_back(v);
        a.samples.push_back(v);
    }
    return a;
}

// A file that cannot be decoded fails the test but does not stop it; the 0 returned keeps the
// empty result from being read.
float file_peak(const std::string& path) {
    auto audio = engine::decode_audio_file(path);
    EXPECT_TRUE(audio);
    return audio ? testing::peak(audio->samples) : 0.0f;
}

// Sound 1, a recording: its headphone track at 0.2, its microphone track at
// 0.4, and the mix as its file; origin "record".
struct RecordingCore {
    RecordingCore() {
        auto folder = new_layer_folder(1);
        EXPECT_TRUE(folder);
        auto layers = write_recording_layers(*folder, tone(440, 0.2f), tone(660, 0.4f));
        EXPECT_TRUE(layers);
        TestSound s{1, "kayıt", core.dirs.data() / "kayit.wav"};
        // The starting file is a generated sine, not a mix of the two layers, so a re-mix is bound
        // to change its hash.
        testing::write_sine_wav(s.path, 0.5);
        ControllerGuard c = lock();
        testing::add_sound(c->library, s);
        EXPECT_TRUE(replace_sound_layers(c->library, 1, *layers));
        EXPECT_TRUE(execute(c->library.db(), "UPDATE sounds SET origin = 'record' WHERE id = 1"));
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    // Undo snapshots go to a folder of the test's own.
    testing::TempDir temp;
    // Members are built in this order: the folder exists before the variable names it, and the
    // variable is set before the core starts. They are torn down in reverse.
    testing::EnvGuard tmpdir{"TMPDIR", temp.path().c_str()};
    TestCore core;
};

std::string text(const CommandError& e) { return format_command_error(e); }

TEST(SoundLayers, MutingALayerRemixesTheSoundsFile) {
    RecordingCore f;
    // Subscribed before the two refused calls, so the single event expected below also shows that
    // a refusal publishes nothing.
    auto rx = f.core.state->event_sender().subscribe();
    EXPECT_EQ(text(set_layer_mix(f.core.state, 1, 1, 12.5, false).error()),
              "katman seviyesi −60..+12 dB olmalı (12.5)");
    EXPECT_EQ(text(set_layer_mix(f.core.state, 1, 5, 0, false).error()), "katman yok: #1/5");
    auto muted = set_layer_mix(f.core.state, 1, 1, 0, true);
    ASSERT_TRUE(muted) << text(muted.error());
    // With the 0.4 layer muted, only the headphone track at 0.2 is left in the mix.
    EXPECT_NEAR(file_peak(muted->path), 0.2f, 0.01f);
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              std::vector<std::string>{"library_changed"});
    ControllerGuard c = f.lock();
    EXPECT_TRUE(c->clip_cache.contains(1));
    auto layers = list_sound_layers(c, 1);
    ASSERT_TRUE(layers);
    EXPECT_TRUE((*layers)[1].muted);
    EXPECT_EQ(text(layer_peaks(c, 1, 7, 10).error()), "katman yok: 7");
    // Asking for 0 buckets gives one, which covers the whole file. Its peak is still 0.4: muting
    // changes the mix, not the layer's own file.
    auto peaks = layer_peaks(c, 1, 1, 0);
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->size(), 1u);
    EXPECT_NEAR((*peaks)[0], 0.4f, 0.01f);
}

TEST(SoundLayers, ALayerBecomesASoundOnce) {
    RecordingCore f;
    auto mic = export_layer_as_sound(f.core.state, 1, 1);
    ASSERT_TRUE(mic) << text(mic.error());
    EXPECT_EQ(mic->name, "kayıt (mikrofon)");
    EXPECT_EQ(mic->origin, "record");
    // The first export put the same content into the library, so the hash check now finds it under
    // its new name.
    EXPECT_EQ(text(export_layer_as_sound(f.core.state, 1, 1).error()),
              "bu katman zaten kütüphanede: “kayıt (mikrofon)”");
    auto output = export_layer_as_sound(f.core.state, 1, 0);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name, "kayıt (kulaklık)");
    EXPECT_EQ(text(export_layer_as_sound(f.core.state, 1, 9).error()), "katman yok: 9");
}

TEST(SoundLayers, ALayerEqualToTheSoundsOwnFileIsRefused) {
    RecordingCore f;
    {
        ControllerGuard c = f.lock();
        auto layers = get_sound_layers(c->library, 1);
        auto hash = hash_file_blake3((*layers)[0].path);
        // The check compares stored hashes, so giving the sound's row the hash of layer 0 is
        // enough to stand for a mix equal to that layer.
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET hash = ?1 WHERE id = 1", {*hash}));
    }
    EXPECT_EQ(text(export_layer_as_sound(f.core.state, 1, 0).error()),
              "bu katman kaydın kendisiyle aynı: öteki katman sessiz ya da susturulmuş");
}

// Effects into layer 1 only: that layer is snapshotted and rewritten, the
// sound's file is the new mix, and an undo puts both back.
TEST(SoundLayers, LayerEffectsAndTheirUndo) {
    RecordingCore f;
    std::vector<Layer> layers;
    {
        ControllerGuard c = f.lock();
        layers = *get_sound_layers(c->library, 1);
    }
    const auto output_before = *hash_file_blake3(layers[0].path);
    const auto mic_before = *hash_file_blake3(layers[1].path);
    const auto own_before = *hash_file_blake3(f.core.dirs.data() / "kayit.wav");
    engine::Effects quieter = engine::kNeutralEffects;
    // −20 dB is a factor of 0.1, which takes the microphone layer from 0.4 to 0.04.
    quieter.gain = -20;
    auto edited = apply_sound_effects(f.core.state, 1, std::nullopt, quieter, SaveMode::Overwrite,
                                      std::nullopt, 1);
    ASSERT_TRUE(edited) << text(edited.error());
    EXPECT_EQ(*hash_file_blake3(layers[0].path), output_before);
    EXPECT_NEAR(file_peak(layers[1].path), 0.04f, 0.01f);
    {
        ControllerGuard c = f.lock();
        // Only the rewritten layer belongs in the undo step. The block ends before the undo, which
        // takes the lock itself.
        const UndoEntry& step = c->edit.undo_histories.at(1).undo.at(0);
        ASSERT_EQ(step.layers.size(), 1u);
        EXPECT_EQ(step.layers[0].path, layers[1].path);
    }
    auto undone = undo_redo_edit(f.core.state, 1, false);
    ASSERT_TRUE(undone) << text(undone.error());
    EXPECT_EQ(*hash_file_blake3(layers[1].path), mic_before);
    EXPECT_NE(*hash_file_blake3(f.core.dirs.data() / "kayit.wav"), own_before);  // remixed
    // With both layers restored the tones add up to a peak near 0.6; with the quieter microphone
    // it would be at most about 0.24.
    EXPECT_GT(file_peak(undone->sound.path), 0.5f);
    EXPECT_EQ(undone->redo, 1u);
}

}  // namespace
}  // namespace tulmo::core
