// VexaDecodeApi for .NET: the library's 26 functions as P/Invoke
// declarations, friendly wrappers beside them, and DecodeResult, the record
// of a decode read field by field from its 8856 bytes.
//
// The record is passed as a byte[] and read by offset, not as a structure
// with fixed arrays, so that this works with the .NET Compact Framework of
// the handhelds too, whose marshaller cannot lay out arrays inside a
// structure. The file keeps to C# 2.0 for the same reason.
//
// Text is 16-bit units both ways (CharSet.Unicode): wchar_t on Windows,
// char16_t elsewhere. Every unsigned long of the interface is 32 bits
// (uint); window handles are IntPtr (on Linux a file descriptor, to which
// each notification is written as 4 bytes).
//
// Mono on Linux finds "VexaDecodeApi" as libVexaDecodeApi.so on the library
// path; a .config dllmap can name another file.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Vexa.Decode
{
    /// <summary>The exported functions: each returns 1 for success, 0 for failure.</summary>
    public static class VexaDecode
    {
        const string Library = "VexaDecodeApi";

        /// <summary>Window message posted to the result target after a decode.</summary>
        public const int DecodeNotifyMessage = 0x7B77;

        public const uint ResultTypeMessage = 0;
        public const uint ResultTypeKeyboard = 1;
        public const uint ResultTypeClipboard = 2;

        /// <summary>Units the text getters may copy: prefix and suffix, sound files.</summary>
        public const int AffixCapacity = 63;
        public const int SoundFileCapacity = 259;
        /// <summary>Units of the longest symbology name, terminator included.</summary>
        public const int SymbologyNameCapacity = 35;
        public const int SymbologyCount = 47;

        // Lifecycle

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_Init(int mode);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_DeInit();

        // Engine commands

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetFactoryDefault();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetScanTimeout(uint milliseconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetScanTimeout(out uint milliseconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetEnable(int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetEnable(out int enable);

        // Scan

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_Trigger(int start);

        // Result and delivery

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetResultTarget(IntPtr window);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetResultTarget(out IntPtr window);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetResultType(uint type);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetResultType(out uint type);

        /// <summary>Fills record, DecodeResult.RecordSize bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetResult([Out] byte[] record);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetPrefix(string text);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetPrefix([Out] char[] buffer, out uint length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetSuffix(string text);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetSuffix([Out] char[] buffer, out uint length);

        // Sounds

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetBeepEnable(int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetBeepEnable(out int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetBeepSuccessFile(string path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetBeepSuccessFile([Out] char[] buffer, out uint length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SetBeepFailFile(string path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_GetBeepFailFile([Out] char[] buffer, out uint length);

        // Symbologies (need no Init)

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SymSetEnable(uint symbologyId, int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SymGetEnable(uint symbologyId, out int enable);

        /// <summary>name must hold SymbologyNameCapacity units.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int Vexa_Decode_SymGetName(uint symbologyId, [Out] char[] name);

        // Friendly wrappers: bool for 1/0, string for text, the record decoded.

        /// <summary>Opens serial port 3 and puts the engine into packet mode.</summary>
        public static bool Init() { return Vexa_Decode_Init(1) == 1; }
        public static bool DeInit() { return Vexa_Decode_DeInit() == 1; }
        public static bool SetFactoryDefault() { return Vexa_Decode_SetFactoryDefault() == 1; }
        public static bool SetScanTimeout(uint milliseconds) { return Vexa_Decode_SetScanTimeout(milliseconds) == 1; }

        public static uint GetScanTimeout()
        {
            uint milliseconds;
            Vexa_Decode_GetScanTimeout(out milliseconds);
            return milliseconds;
        }

        public static bool SetEnable(bool enable) { return Vexa_Decode_SetEnable(enable ? 1 : 0) == 1; }

        public static bool GetEnable()
        {
            int enable;
            Vexa_Decode_GetEnable(out enable);
            return enable != 0;
        }

        /// <summary>Scans; blocks until a decode was delivered (true) or the scan failed.</summary>
        public static bool Trigger() { return Vexa_Decode_Trigger(1) == 1; }

        public static bool SetResultTarget(IntPtr window) { return Vexa_Decode_SetResultTarget(window) == 1; }

        public static IntPtr GetResultTarget()
        {
            IntPtr window;
            Vexa_Decode_GetResultTarget(out window);
            return window;
        }

        public static bool SetResultType(uint type) { return Vexa_Decode_SetResultType(type) == 1; }

        public static uint GetResultType()
        {
            uint type;
            Vexa_Decode_GetResultType(out type);
            return type;
        }

        /// <summary>The record of the last decode (all empty before the first).</summary>
        public static DecodeResult GetResult()
        {
            byte[] record = new byte[DecodeResult.RecordSize];
            Vexa_Decode_GetResult(record);
            return DecodeResult.FromRecord(record);
        }

        public static bool SetPrefix(string text) { return Vexa_Decode_SetPrefix(text) == 1; }
        public static string GetPrefix() { return GetText(Vexa_Decode_GetPrefix, AffixCapacity); }
        public static bool SetSuffix(string text) { return Vexa_Decode_SetSuffix(text) == 1; }
        public static string GetSuffix() { return GetText(Vexa_Decode_GetSuffix, AffixCapacity); }

        public static bool SetBeepEnable(bool enable) { return Vexa_Decode_SetBeepEnable(enable ? 1 : 0) == 1; }

        public static bool GetBeepEnable()
        {
            int enable;
            Vexa_Decode_GetBeepEnable(out enable);
            return enable != 0;
        }

        public static bool SetBeepSuccessFile(string path) { return Vexa_Decode_SetBeepSuccessFile(path) == 1; }
        public static string GetBeepSuccessFile() { return GetText(Vexa_Decode_GetBeepSuccessFile, SoundFileCapacity); }
        public static bool SetBeepFailFile(string path) { return Vexa_Decode_SetBeepFailFile(path) == 1; }
        public static string GetBeepFailFile() { return GetText(Vexa_Decode_GetBeepFailFile, SoundFileCapacity); }

        /// <summary>The name of symbology 0 to 46; null for any other identifier.</summary>
        public static string SymGetName(uint symbologyId)
        {
            char[] name = new char[SymbologyNameCapacity];
            if (Vexa_Decode_SymGetName(symbologyId, name) != 1) return null;
            int length = 0;
            while (length < name.Length && name[length] != '\0') ++length;
            return new string(name, 0, length);
        }

        delegate int TextGetter(char[] buffer, out uint length);

        static string GetText(TextGetter getter, int capacity)
        {
            char[] buffer = new char[capacity + 1];
            uint length;
            getter(buffer, out length);
            return new string(buffer, 0, (int)Math.Min(length, (uint)capacity));
        }
    }

    /// <summary>
    /// The record of a decode, DECODE_RESULT: 8856 bytes, little-endian, text
    /// in 16-bit units, read field by field at the header's offsets.
    /// </summary>
    public sealed class DecodeResult
    {
        public const int RecordSize = 8856;
        public const int DataOffset = 0;            // 260 units, zero-terminated
        public const int DataUnits = 260;
        public const int SymbologyNameOffset = 520; // 260 units, zero-terminated
        public const int SymbologyNameUnits = 260;
        public const int CodeIdCharOffset = 1040;   // one unit
        public const int SymbologyIdOffset = 1044;  // uint
        public const int DataLengthOffset = 1048;   // int
        public const int RawDataOffset = 1052;      // 3900 units
        public const int RawDataUnits = 3900;
        public const int ReservedOffset = 8852;     // uint

        string data;
        string symbologyName;
        char codeIdChar;
        uint symbologyId;
        int dataLength;
        string rawData;
        uint reserved;

        /// <summary>The decoded bytes, one unit each, up to the first zero.</summary>
        public string Data { get { return data; } }
        public string SymbologyName { get { return symbologyName; } }
        /// <summary>The code identifier letter.</summary>
        public char CodeIdChar { get { return codeIdChar; } }
        /// <summary>0 to 46, as Vexa_Decode_SymGetName takes it.</summary>
        public uint SymbologyId { get { return symbologyId; } }
        /// <summary>The record's DataLength: one more than the number of data bytes.</summary>
        public int DataLength { get { return dataLength; } }
        /// <summary>Every decoded byte, one unit each, zeros included.</summary>
        public string RawData { get { return rawData; } }
        public uint Reserved { get { return reserved; } }

        /// <summary>Decodes a record that Vexa_Decode_GetResult filled.</summary>
        public static DecodeResult FromRecord(byte[] record)
        {
            if (record == null || record.Length < RecordSize) {
                throw new ArgumentException("a decode record is " + RecordSize + " bytes", "record");
            }
            DecodeResult result = new DecodeResult();
            result.data = ZeroTerminated(record, DataOffset, DataUnits);
            result.symbologyName = ZeroTerminated(record, SymbologyNameOffset, SymbologyNameUnits);
            result.codeIdChar = Unit(record, CodeIdCharOffset);
            result.symbologyId = UInt32(record, SymbologyIdOffset);
            result.dataLength = (int)UInt32(record, DataLengthOffset);
            int rawUnits = result.dataLength - 1;
            if (rawUnits < 0) rawUnits = 0;
            if (rawUnits > RawDataUnits) rawUnits = RawDataUnits;
            result.rawData = Units(record, RawDataOffset, rawUnits);
            result.reserved = UInt32(record, ReservedOffset);
            return result;
        }

        static char Unit(byte[] record, int offset)
        {
            return (char)(record[offset] | record[offset + 1] << 8);
        }

        static uint UInt32(byte[] record, int offset)
        {
            return (uint)(record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16) |
                   (uint)record[offset + 3] << 24;
        }

        static string Units(byte[] record, int offset, int count)
        {
            StringBuilder text = new StringBuilder(count);
            for (int i = 0; i < count; ++i) text.Append(Unit(record, offset + 2 * i));
            return text.ToString();
        }

        static string ZeroTerminated(byte[] record, int offset, int capacity)
        {
            int count = 0;
            while (count < capacity && Unit(record, offset + 2 * count) != '\0') ++count;
            return Units(record, offset, count);
        }
    }
}
