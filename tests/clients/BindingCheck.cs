// Drives the library through the .NET binding, as an application does, and
// prints what it read back, one "name=value" line each, for the test that
// runs it (DotnetBindingTest.cpp) to compare with what the engine sent.
// Text is printed with \uXXXX for every unit outside printable ASCII.
//
//   mono BindingCheck.exe NOTIFY-FD
using System;
using System.Text;
using Vexa.Decode;

static class BindingCheck
{
    static string Shown(string text)
    {
        if (text == null) return "(null)";
        StringBuilder shown = new StringBuilder();
        foreach (char unit in text) {
            if (unit >= 0x20 && unit < 0x7F && unit != '\\') shown.Append(unit);
            else shown.AppendFormat("\\u{0:X4}", (int)unit);
        }
        return shown.ToString();
    }

    static void Show(string name, object value)
    {
        string text = value == null || value is string ? Shown((string)value) : Convert.ToString(value);
        Console.WriteLine(name + "=" + text);
    }

    static int Main(string[] arguments)
    {
        Show("name.36", VexaDecode.SymGetName(36));
        Show("name.47", VexaDecode.SymGetName(47));
        Show("init", VexaDecode.Init());
        Show("timeout.set", VexaDecode.SetScanTimeout(3000));
        Show("timeout", VexaDecode.GetScanTimeout());
        VexaDecode.SetPrefix("<\u00E9\uD83D\uDE00");
        Show("prefix", VexaDecode.GetPrefix());
        VexaDecode.SetSuffix("\r");
        Show("suffix", VexaDecode.GetSuffix());
        VexaDecode.SetBeepEnable(false);
        Show("beep", VexaDecode.GetBeepEnable());
        VexaDecode.SetBeepSuccessFile("/nowhere/ok.wav");
        Show("success-sound", VexaDecode.GetBeepSuccessFile());
        Show("enable", VexaDecode.GetEnable());
        VexaDecode.SetResultType(VexaDecode.ResultTypeMessage);
        Show("type", VexaDecode.GetResultType());
        VexaDecode.SetResultTarget(new IntPtr(int.Parse(arguments[0])));
        Show("target", VexaDecode.GetResultTarget().ToInt64());
        Show("trigger", VexaDecode.Trigger());
        DecodeResult result = VexaDecode.GetResult();
        Show("data", result.Data);
        Show("symbology", result.SymbologyName);
        Show("id", result.SymbologyId);
        Show("letter", result.CodeIdChar.ToString());
        Show("length", result.DataLength);
        Show("raw", result.RawData);
        Show("reserved", result.Reserved);
        Show("deinit", VexaDecode.DeInit());
        return 0;
    }
}
