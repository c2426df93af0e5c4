// efatura-sandbox: a local integrator for the demo, the tests and the benchmarks.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "efatura-sandbox\n";
    return 0;
}
