// Building message blocks (core, no browser): chat lines with emotions and
// masking, the work done for every received message before it is appended.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include "chat/ChatComposer.h"
#include "chat/Emotion.h"

namespace {

// The catalogue is built once, on its first call, so loading it stays outside the timed loop.
const zov::TEmotion& Catalogue() {
    static const zov::TEmotion emotion(QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR")));
    return emotion;
}

void BM_ComposeChatWithEmotions(benchmark::State& state) {
    zov::TChatComposer c;
    c.ResPath = QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR")) + QStringLiteral("/Picture/");
    c.Emotion = &Catalogue();
    c.SetFilter(QStringLiteral("笨蛋|坏人|fuck"));
    const auto all = Catalogue().AllEmotions();
    QString text = QStringLiteral("大家好<BR>今天 &lt;很&gt; 开心，你是笨蛋吗");
    // Up to four emotion codes are appended, each in braces. A catalogue with fewer emotions adds
    // fewer, and an empty one leaves the text without any.
    for (size_t i = 0; i < all.size() && i < 4; ++i) {
        text += QLatin1Char('{') + all[i]->code + QLatin1Char('}');
    }
    // Only the ShowChat call is timed. The composer and text set up above are not counted.
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.ShowChat(55, QStringLiteral("小明"), QStringLiteral("大家"),
                                            QStringLiteral("vip"), QStringLiteral("20:00:00"), text,
                                            zov::TChatFont{}, false, QStringLiteral("大家"), 0));
    }
    // Reporting one item per iteration makes the result read as messages composed per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeChatWithEmotions);

void BM_MaskLongText(benchmark::State& state) {
    zov::TWordFilter f;
    f.SetPattern(QStringLiteral("笨蛋|坏人|fuck|shit"));
    // The text is sixty copies of a line containing one filtered word, so each Mask call has sixty
    // matches to replace.
    const QString text = QString(QStringLiteral("正常的聊天内容 笨蛋 ")).repeated(60);
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.Mask(text));
    }
}
BENCHMARK(BM_MaskLongText);

}  // namespace

BENCHMARK_MAIN();
