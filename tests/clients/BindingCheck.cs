// Drives the library through the .NET binding, as an application does, and
// prints what it read back, one "name=value" line each, for the test that
// runs it (DotnetBindingTest.cpp) to compare with what the engine sent.
// Text is printed with \uXXXX for every unit outside printable ASCII.
//
//   mono BindingCheck.exe NOTIFY-FD PORT TEXT-CASES   a scan through PORT
//   mono BindingCheck.exe --first-release             against a library of the 26 only
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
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

    static string Hex(byte[] bytes)
    {
        StringBuilder hex = new StringBuilder();
        foreach (byte value in bytes) hex.AppendFormat("{0:X2}", value);
        return hex.ToString();
    }

    static List<int> HexValues(string field)
    {
        List<int> values = new List<int>();
        foreach (string word in field.Trim().Split(' ')) {
            if (word.Length > 0) values.Add(int.Parse(word, NumberStyles.HexNumber));
        }
        return values;
    }

    // tests/support/text-cases.txt: every case decoded by DecodeResult.DecodeUtf8.
    static void CheckTextCases(string path)
    {
        int passed = 0;
        foreach (string line in File.ReadAllLines(path)) {
            if (line.Length == 0 || line[0] == '#') continue;
            string[] fields = line.Split('|');
            List<int> bytes = HexValues(fields[1]);
            byte[] data = new byte[bytes.Count];
            for (int i = 0; i < data.Length; ++i) data[i] = (byte)bytes[i];
            StringBuilder wanted = new StringBuilder();
            foreach (int unit in HexValues(fields[2])) wanted.Append((char)unit);
            if (DecodeResult.DecodeUtf8(data) == wanted.ToString()) ++passed;
            else Show("text-case-failed", fields[0].Trim());
        }
        Show("text-cases-passed", passed);
    }

    static string Outcome(Function call)
    {
        try {
            return Convert.ToString(call());
        } catch (Exception caught) {
            return caught.GetType().Name;
        }
    }

    delegate object Function();

    // A library older than 1.2.0: the 26 work, the extension says so clearly.
    static int FirstRelease()
    {
        Show("has-extension", VexaDecode.HasExtension);
        Show("set-port-name", Outcome(delegate { return VexaDecode.SetPortName("COM7"); }));
        Show("get-baud-rate", Outcome(delegate { return VexaDecode.GetBaudRate(); }));
        Show("trigger", VexaDecode.Trigger());
        return 0;
    }

    static int Main(string[] arguments)
    {
        if (arguments[0] == "--first-release") return FirstRelease();
        Show("has-extension", VexaDecode.HasExtension);
        Show("name.36", VexaDecode.SymGetName(36));
        Show("name.47", VexaDecode.SymGetName(47));
        // Strings may be null: stored as empty text.
        Show("null.set", VexaDecode.SetPrefix(null) && VexaDecode.SetSuffix(null) &&
                         VexaDecode.SetBeepSuccessFile(null) && VexaDecode.SetBeepFailFile(null) &&
                         VexaDecode.SetPortName(null) && VexaDecode.Vexa_Decode_SetPrefix(null) == 1);
        Show("null.read", VexaDecode.GetPrefix() + VexaDecode.GetSuffix() + VexaDecode.GetBeepSuccessFile() +
                          VexaDecode.GetBeepFailFile() + VexaDecode.GetPortName());
        Show("baud.refused", VexaDecode.SetBaudRate(14400));
        Show("baud.error", VexaDecode.LastError);
        Show("baud.set", VexaDecode.SetBaudRate(9600));
        Show("baud", VexaDecode.GetBaudRate());
        Show("port.set", VexaDecode.SetPortName(arguments[1]));
        Show("port", VexaDecode.GetPortName() == arguments[1]);
        Show("init", VexaDecode.Init());
        Show("encoding.set", VexaDecode.SetTextEncoding(VexaDecode.TextUtf8));
        Show("encoding", VexaDecode.GetTextEncoding());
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
        Show("bytes", Hex(result.Bytes));
        Show("text", result.Text);
        Show("reserved", result.Reserved);
        Show("deinit", VexaDecode.DeInit());
        CheckTextCases(arguments[2]);
        return 0;
    }
}
