// VexaDecodeApi for .NET: the library's 26 functions and its extension
// (1.2.0 on) as P/Invoke declarations, friendly wrappers beside them, and
// DecodeResult, the record of a decode read field by field from its 8856
// bytes.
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
// Every import sets the last error: after a call that failed, LastError
// says why (errno on Linux, GetLastError() on Windows). A null string is
// passed as empty text, never as a null pointer. The extension's functions
// are missing from a library older than 1.2.0: HasExtension says whether
// the loaded one has them, and their wrappers throw NotSupportedException
// when it has not.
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

        /// <summary>Text encodings of the delivered text (1.2.0 on).</summary>
        public const uint TextBytes = 0;
        public const uint TextUtf8 = 1;
        /// <summary>Units of the longest port name (1.2.0 on).</summary>
        public const int PortNameCapacity = 1023;

        // Lifecycle

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_Init(int mode);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_DeInit();

        // Engine commands

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetFactoryDefault();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetScanTimeout(uint milliseconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetScanTimeout(out uint milliseconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetEnable(int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetEnable(out int enable);

        // Scan

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_Trigger(int start);

        // Result and delivery

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetResultTarget(IntPtr window);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetResultTarget(out IntPtr window);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetResultType(uint type);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetResultType(out uint type);

        /// <summary>Fills record, DecodeResult.RecordSize bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetResult([Out] byte[] record);

        [DllImport(Library, EntryPoint = "Vexa_Decode_SetPrefix", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, SetLastError = true)]
        static extern int NativeSetPrefix(string text);

        /// <summary>A null text is stored as empty text.</summary>
        public static int Vexa_Decode_SetPrefix(string text) { return NativeSetPrefix(text == null ? "" : text); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetPrefix([Out] char[] buffer, out uint length);

        [DllImport(Library, EntryPoint = "Vexa_Decode_SetSuffix", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, SetLastError = true)]
        static extern int NativeSetSuffix(string text);

        /// <summary>A null text is stored as empty text.</summary>
        public static int Vexa_Decode_SetSuffix(string text) { return NativeSetSuffix(text == null ? "" : text); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetSuffix([Out] char[] buffer, out uint length);

        // Sounds

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetBeepEnable(int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetBeepEnable(out int enable);

        [DllImport(Library, EntryPoint = "Vexa_Decode_SetBeepSuccessFile", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, SetLastError = true)]
        static extern int NativeSetBeepSuccessFile(string path);

        /// <summary>A null path is stored as empty text.</summary>
        public static int Vexa_Decode_SetBeepSuccessFile(string path) { return NativeSetBeepSuccessFile(path == null ? "" : path); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetBeepSuccessFile([Out] char[] buffer, out uint length);

        [DllImport(Library, EntryPoint = "Vexa_Decode_SetBeepFailFile", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, SetLastError = true)]
        static extern int NativeSetBeepFailFile(string path);

        /// <summary>A null path is stored as empty text.</summary>
        public static int Vexa_Decode_SetBeepFailFile(string path) { return NativeSetBeepFailFile(path == null ? "" : path); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetBeepFailFile([Out] char[] buffer, out uint length);

        // Symbologies (need no Init)

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SymSetEnable(uint symbologyId, int enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SymGetEnable(uint symbologyId, out int enable);

        /// <summary>name must hold SymbologyNameCapacity units.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SymGetName(uint symbologyId, [Out] char[] name);

        // The extension (1.2.0 on): absent from older libraries, see HasExtension

        [DllImport(Library, EntryPoint = "Vexa_Decode_SetPortName", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, SetLastError = true)]
        static extern int NativeSetPortName(string name);

        /// <summary>A null name is stored as empty text (port 3, as without one).</summary>
        public static int Vexa_Decode_SetPortName(string name) { return NativeSetPortName(name == null ? "" : name); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetPortName([Out] char[] buffer, out uint length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetBaudRate(uint baudRate);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetBaudRate(out uint baudRate);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_SetTextEncoding(uint encoding);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int Vexa_Decode_GetTextEncoding(out uint encoding);

        // Friendly wrappers: bool for 1/0, string for text, the record decoded.

        /// <summary>Opens the port (SetPortName's, else port 3) and puts the engine into packet mode.</summary>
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

        /// <summary>
        /// Why the last call that returned 0 failed: errno on Linux, GetLastError()
        /// on Windows (docs/reference.md, "Why a call failed"). Read it right after
        /// the call.
        /// </summary>
        public static int LastError { get { return Marshal.GetLastWin32Error(); } }

        // The extension (1.2.0 on)

        static bool extensionProbed;
        static bool hasExtension;

        /// <summary>
        /// Whether the loaded library has the extension's functions (1.2.0 on).
        /// Asked once, by calling one that changes nothing.
        /// </summary>
        public static bool HasExtension
        {
            get
            {
                if (!extensionProbed) {
                    try {
                        uint ignored;
                        Vexa_Decode_GetBaudRate(out ignored);
                        hasExtension = true;
                    } catch (EntryPointNotFoundException) {
                        hasExtension = false;
                    } catch (MissingMethodException) {  // what the Compact Framework throws
                        hasExtension = false;
                    }
                    extensionProbed = true;
                }
                return hasExtension;
            }
        }

        static void RequireExtension(string function)
        {
            if (!HasExtension) {
                throw new NotSupportedException(function + " needs VexaDecodeApi 1.2.0 or later; " +
                                                "the loaded library is older");
            }
        }

        /// <summary>The device the next Init opens (null or empty: port 3); false for a name too long.</summary>
        public static bool SetPortName(string name)
        {
            RequireExtension("SetPortName");
            return Vexa_Decode_SetPortName(name) == 1;
        }

        public static string GetPortName()
        {
            RequireExtension("GetPortName");
            return GetText(Vexa_Decode_GetPortName, PortNameCapacity);
        }

        /// <summary>The speed the next Init opens the line at: 9600, 19200, 38400, 57600 or 115200.</summary>
        public static bool SetBaudRate(uint baudRate)
        {
            RequireExtension("SetBaudRate");
            return Vexa_Decode_SetBaudRate(baudRate) == 1;
        }

        public static uint GetBaudRate()
        {
            RequireExtension("GetBaudRate");
            uint baudRate;
            Vexa_Decode_GetBaudRate(out baudRate);
            return baudRate;
        }

        /// <summary>TextBytes or TextUtf8: how the decode's bytes become the typed or copied text.</summary>
        public static bool SetTextEncoding(uint encoding)
        {
            RequireExtension("SetTextEncoding");
            return Vexa_Decode_SetTextEncoding(encoding) == 1;
        }

        public static uint GetTextEncoding()
        {
            RequireExtension("GetTextEncoding");
            uint encoding;
            Vexa_Decode_GetTextEncoding(out encoding);
            return encoding;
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

        /// <summary>The decoded bytes: DataLength - 1 of them (at most 3900), zeros included.</summary>
        public byte[] Bytes
        {
            get
            {
                byte[] bytes = new byte[rawData.Length];
                for (int i = 0; i < bytes.Length; ++i) bytes[i] = (byte)rawData[i];
                return bytes;
            }
        }

        /// <summary>The decoded bytes as text, by the library's UTF-8 rule (DecodeUtf8).</summary>
        public string Text { get { return DecodeUtf8(Bytes); } }

        /// <summary>
        /// The library's own UTF-8 rule (what VEXA_TEXT_UTF8 delivers): every valid
        /// UTF-8 sequence becomes its character (beyond the BMP a surrogate pair);
        /// every byte that is not part of one (a stray continuation byte, a
        /// sequence cut short, an overlong form, a surrogate, above U+10FFFF)
        /// stays one unit of its own value, and the next byte is read afresh.
        /// Unlike Encoding.UTF8, no byte is lost or replaced.
        /// </summary>
        public static string DecodeUtf8(byte[] bytes)
        {
            StringBuilder text = new StringBuilder(bytes.Length);
            int at = 0;
            while (at < bytes.Length) {
                int point;
                int length = SequenceAt(bytes, at, out point);
                if (length == 0) {
                    text.Append((char)bytes[at]);
                    at += 1;
                } else if (point < 0x10000) {
                    text.Append((char)point);
                    at += length;
                } else {
                    text.Append((char)(0xD800 + ((point - 0x10000) >> 10)));
                    text.Append((char)(0xDC00 + ((point - 0x10000) & 0x3FF)));
                    at += length;
                }
            }
            return text.ToString();
        }

        // The first byte of a sequence of more than one: its range, the length it
        // starts, the bits of the code point it carries, and the smallest code
        // point of that length (a smaller one is an overlong form).
        static readonly int[,] LeadBytes = {
            // first, last, length, bits, smallest
            {0xC0, 0xDF, 2, 0x1F, 0x80},
            {0xE0, 0xEF, 3, 0x0F, 0x800},
            {0xF0, 0xF7, 4, 0x07, 0x10000},
        };

        // The length of the valid sequence at bytes[at], with its code point; 0 for none.
        static int SequenceAt(byte[] bytes, int at, out int point)
        {
            int first = bytes[at];
            point = first;
            if (first < 0x80) return 1;
            int form = 0;
            while (form < LeadBytes.GetLength(0) && (first < LeadBytes[form, 0] || first > LeadBytes[form, 1])) ++form;
            if (form == LeadBytes.GetLength(0)) return 0;
            int length = LeadBytes[form, 2];
            int smallest = LeadBytes[form, 4];
            point = first & LeadBytes[form, 3];
            if (bytes.Length - at < length) return 0;
            for (int i = 1; i < length; ++i) {
                int next = bytes[at + i];
                if (next < 0x80 || next > 0xBF) return 0;
                point = point << 6 | (next & 0x3F);
            }
            if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
            return length;
        }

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
