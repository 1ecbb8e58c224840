// The smoothness test's texts, merged into the main tables.

export const perfTr: Record<string, string> = {
  "pa.title": "Akıcılık",
  "pa.lead": "Tulmo'nin bu bilgisayarda ne kadar akıcı çizildiğini ölç; gerekirse doktor daha hafif bir ayar önerir.",
  "pa.unit": "kare/sn",
  "pa.test": "Ölç",
  "pa.retest": "Yeniden ölç",
  "pa.hud": "Akıcılık ölçülüyor — Tulmo kendi kendini kaydırıyor",
  "pa.level.good": "Akıcı",
  "pa.level.fair": "İdare eder",
  "pa.level.poor": "Takılıyor",
  "pa.level.wait": "Ölçülmedi",
  "pa.level.measuring": "Ölçülüyor…",
  "pa.sum.fps": "Saniyede {fps} kare çiziliyor, takılan kare oranı %{jank}.",
  "pa.sum.gpuHw": "Çizimi ekran kartı yapıyor ({gpu}).",
  "pa.sum.gpuSw": "Ekran kartı hızlandırması çalışmıyor; çizimi işlemci yapıyor ({gpu}).",
  "pa.sum.gpuSwPlain": "Ekran kartı hızlandırması çalışmıyor; çizimi işlemci yapıyor.",
  "pa.sum.gpuOff": "Donanım hızlandırma kapalı.",
  "pa.sum.lite": "Hafif görünüş açık.",
  "pa.sum.cpu": "İşlemcide {n} iş parçacığı var.",
  "pa.sum.cpuName": "İşlemci {cpu} ({n} iş parçacığı).",
  "pa.sum.good": "Her şey akıcı; değiştirecek bir şey yok.",
  "pa.sum.goodTip": "Her şey akıcı; aşağıdaki ayarla daha da güzel görünebilir.",
  "pa.sum.bad":
    "Aşağıdaki ayarlar akıcılığı artırır; her birinden sonra doktor yeniden ölçer, işe yaramazsa geri alır.",
  "pa.sum.noMore":
    "Yapılabilecek ayar kalmadı; bu bilgisayar bu kadarını kaldırıyor. Kalabalık listelerde sık görünüm ya da bir kategori seçmek daha hafiftir.",
  "pa.rec.lite_on": "Animasyonları ve bulanıklığı azalt",
  "pa.rec.lite_on.d": "Hafif görünüş animasyonları, bulanıklığı ve parıltıyı kapatır; liste aynı kalır.",
  "pa.rec.lite_off": "Tam görünüşe dön",
  "pa.rec.lite_off.d": "Bu bilgisayar rahat çiziyor; animasyonlar ve bulanıklık geri gelebilir.",
  "pa.rec.gpu_off": "Donanım hızlandırmayı kapat",
  "pa.rec.gpu_off.d":
    "Ekran kartı sürücüsü çizimi üstlenemiyor (yazılım çizici). Hızlandırma kapalıyken işlemci daha az yükle çizer. Tulmo yeniden açılır; açılışta doktor ölçer, kötüleşirse eski ayara döner.",
  "pa.rec.gpu_on": "Donanım hızlandırmayı aç",
  "pa.rec.gpu_on.d":
    "Hızlandırma kapalı; açınca çizimi ekran kartı üstlenir. Tulmo yeniden açılır; açılışta doktor ölçer, kötüleşirse eski ayara döner.",
  "pa.rec.voice_off": "Ses değiştiriciyi kapat",
  "pa.rec.voice_off.d":
    "Canlı ses işleme sürekli işlemci kullanıyor ve işlemcide {n} iş parçacığı var. Kullanmıyorken kapalı tut; Mikser'den tek tuşla açılır.",
  "pa.rec.stt_auto_off": "Otomatik yazıya dökmeyi kapat",
  "pa.rec.stt_auto_off.d":
    "Arka planda yazıya dökme işlemciyi meşgul ediyor ve işlemcide {n} iş parçacığı var. İstediğin sesi elle yazıya dökebilirsin.",
  "pa.apply": "Uygula",
  "pa.applyRestart": "Uygula ve yeniden aç",
  "pa.applyAll": "Hepsini uygula",
  "pa.result.better": "İşe yaradı: {a} → {b} kare/sn, takılma %{ja} → %{jb}.",
  "pa.result.same": "Ölçülebilir bir fark yok ({a} → {b} kare/sn); ayar kaldı.",
  "pa.result.worse": "İşe yaramadı ({a} → {b} kare/sn); eski ayara döndürdüm.",
  "pa.trial.pending": "Donanım hızlandırma değişikliği deneniyor — doktor ölçüyor",
  "pa.trial.kept": "Donanım hızlandırma değişikliği işe yaradı: {a} → {b} kare/sn.",
  "pa.trial.reverted":
    "Donanım hızlandırma değişikliği işe yaramadı ({a} → {b} kare/sn). Eski ayara döndürdüm; yeniden açınca geçerli olur.",
};

export const perfEn: Record<string, string> = {
  "pa.title": "Smoothness",
  "pa.lead": "Measure how smoothly Tulmo draws on this computer; the doctor suggests a lighter setting when it helps.",
  "pa.unit": "fps",
  "pa.test": "Measure",
  "pa.retest": "Measure again",
  "pa.hud": "Measuring smoothness — Tulmo is scrolling by itself",
  "pa.level.good": "Smooth",
  "pa.level.fair": "Fair",
  "pa.level.poor": "Stuttering",
  "pa.level.wait": "Not measured",
  "pa.level.measuring": "Measuring…",
  "pa.sum.fps": "Drawing {fps} frames per second; {jank}% of frames stutter.",
  "pa.sum.gpuHw": "The graphics card does the drawing ({gpu}).",
  "pa.sum.gpuSw": "Graphics acceleration isn't working; the processor does the drawing ({gpu}).",
  "pa.sum.gpuSwPlain": "Graphics acceleration isn't working; the processor does the drawing.",
  "pa.sum.gpuOff": "Hardware acceleration is off.",
  "pa.sum.lite": "The lite look is on.",
  "pa.sum.cpu": "The processor runs {n} threads.",
  "pa.sum.cpuName": "Processor: {cpu} ({n} threads).",
  "pa.sum.good": "Everything is smooth; nothing to change.",
  "pa.sum.goodTip": "Everything is smooth; the setting below can make it look nicer.",
  "pa.sum.bad":
    "The settings below make it smoother; after each one the doctor measures again and undoes it if it didn't help.",
  "pa.sum.noMore":
    "No settings left to change; this is what this computer can do. In big lists the compact view or picking a category is lighter.",
  "pa.rec.lite_on": "Reduce animations and blur",
  "pa.rec.lite_on.d": "The lite look turns animations, blur and glow off; the list stays the same.",
  "pa.rec.lite_off": "Back to the full look",
  "pa.rec.lite_off.d": "This computer draws with ease; animations and blur can come back.",
  "pa.rec.gpu_off": "Turn hardware acceleration off",
  "pa.rec.gpu_off.d":
    "The graphics driver can't take over drawing (software renderer). With acceleration off the processor draws with less overhead. Tulmo restarts; the doctor measures on start and goes back if it got worse.",
  "pa.rec.gpu_on": "Turn hardware acceleration on",
  "pa.rec.gpu_on.d":
    "Acceleration is off; turned on, the graphics card takes over drawing. Tulmo restarts; the doctor measures on start and goes back if it got worse.",
  "pa.rec.voice_off": "Turn the voice changer off",
  "pa.rec.voice_off.d":
    "Live voice processing uses the processor all the time and it runs {n} threads. Keep it off when you don't use it; turn it on from the Mixer in one click.",
  "pa.rec.stt_auto_off": "Turn automatic transcription off",
  "pa.rec.stt_auto_off.d":
    "Background transcription keeps the processor busy and it runs {n} threads. You can still transcribe a sound by hand.",
  "pa.apply": "Apply",
  "pa.applyRestart": "Apply and restart",
  "pa.applyAll": "Apply all",
  "pa.result.better": "It helped: {a} → {b} fps, stutter {ja}% → {jb}%.",
  "pa.result.same": "No measurable difference ({a} → {b} fps); the setting stays.",
  "pa.result.worse": "It didn't help ({a} → {b} fps); I put the old setting back.",
  "pa.trial.pending": "Trying the hardware acceleration change — the doctor is measuring",
  "pa.trial.kept": "The hardware acceleration change helped: {a} → {b} fps.",
  "pa.trial.reverted":
    "The hardware acceleration change didn't help ({a} → {b} fps). I put the old setting back; it applies after a restart.",
};
