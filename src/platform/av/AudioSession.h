// The shared audio session (stand-in for AVAudioSession): category, active
// state, output volume (the volume buttons change it), record permission and
// the microphone inputs with their data sources. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::av {

enum class AudioSessionCategory { Ambient, Record, Playback };
enum class RecordPermission { Undetermined, Denied, Granted };

inline constexpr const char* kPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr const char* kPortHeadsetMic = "MicrophoneWired";

struct AudioSessionPortDescription {
    std::string portType;
    std::string portName;
    std::vector<std::string> dataSources;  // "Front", "Back", "Bottom" for the built-in microphone
};

class AudioSession {
  public:
    static AudioSession& shared();
    AudioSession();

    void setCategory(AudioSessionCategory c);
    AudioSessionCategory category() const;
    void setActive(bool active);
    bool isActive() const;

    // 0.0 .. 1.0.
    float outputVolume() const;
    // The simulated volume buttons (and tests) move it; clamped to 0 .. 1.
    void setOutputVolume(float v);
    void volumeUp();    // + 1/16
    void volumeDown();  // - 1/16

    RecordPermission recordPermission() const;
    // Asks for the permission; `completion(granted)` runs on the calling thread
    // (the simulated answer is given at once: `simulatedAnswer`).
    void requestRecordPermission(const std::function<void(bool)>& completion);
    void setRecordPermission(RecordPermission p);  // tests and the command line
    void setSimulatedAnswer(bool grant);

    // The built-in microphone (its data sources from the device profile) and a
    // connected headset microphone.
    std::vector<AudioSessionPortDescription> availableInputs() const;
    // The built-in microphone's polar pattern ("microphonePolarPattern" of the
    // device profile; "Cardioid" when it names none).
    std::string builtInPolarPattern() const;
    void setHeadsetMicrophoneConnected(bool connected);
    bool setPreferredInput(const std::string& portType);
    std::string preferredInput() const;
    bool setPreferredDataSource(const std::string& name);
    std::string preferredDataSource() const;
    double sampleRate() const { return 48000.0; }

    void resetForTesting();

  private:
    mutable std::mutex mu_;
    AudioSessionCategory category_ = AudioSessionCategory::Ambient;
    bool active_ = false;
    float volume_ = 0.5f;
    RecordPermission permission_ = RecordPermission::Granted;
    bool simulatedAnswer_ = true;
    bool headset_ = false;
    std::string preferredInput_;
    std::string preferredDataSource_;
};

}  // namespace platform::av
