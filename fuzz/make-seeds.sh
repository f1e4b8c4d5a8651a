#!/bin/sh
# Writes the seed inputs of the fuzz targets (corpus/<target>/seed-*.bin), each a sound or
# nearly sound input that leads the fuzzer into one path. Inputs the fuzzer found are kept
# beside them under other names and are not made here.
#
#   sh make-seeds.sh           rewrite the seeds
#   sh make-seeds.sh --check   compare the committed seeds with what this script makes
#
# Bytes are given in hexadecimal, any number of digit pairs to a word; text is written with
# printf. Everything goes through pipes and files: shell variables cannot hold zero bytes.

set -eu

here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../tests/fixtures/sdp
mode=${1:-write}
scratch=$(mktemp)

case $mode in
write) out=$here/corpus && trap 'rm -f "$scratch"' EXIT ;;
--check) out=$(mktemp -d) && trap 'rm -rf "$out" "$scratch"' EXIT ;;
*) echo "usage: $0 [--check]" >&2 && exit 2 ;;
esac

# hex WORD...: the bytes of hexadecimal words on standard output.
hex() {
    for word in "$@"; do
        while [ -n "$word" ]; do
            rest=${word#??}
            pair=${word%"$rest"}
            word=$rest
            # shellcheck disable=SC2059
            printf "\\$(printf '%03o' "0x$pair")"
        done
    done
}

# seed TARGET NAME REASON: standard input becomes corpus/TARGET/seed-NAME.bin; REASON is for
# the reader of this script.
seed() {
    mkdir -p "$out/$1"
    cat >"$out/$1/seed-$2.bin"
}

# count N BYTE: N times the byte.
count() {
    i=0
    while [ "$i" -lt "$1" ]; do hex "$2"; i=$((i + 1)); done
}

# Frames for fuzz_dispatch. A frame is a selector byte, then (unless bit 6 is set, which
# makes the payload the rest of the input) a length byte, then the payload. The low five
# bits of the selector index the type table of fuzz_dispatch.cpp:
#   00 1001  04 1005  05 1008  08 1024  09 1025  0A 1026  0B 1500  0C 1501  0D 1504  0E 2001
#   0F 2002  10 2003  11 2004  12 2005  13 2006  14 2010  15 2011  16 2012  17 2021  18 2022
#   19 2102  1A 2103  1B 1502  1F type in the next two bytes.
# Bit 5 adds a byte by which the length field disagrees, bit 7 a byte that cuts the header.

# frame SELECTOR: standard input is the payload.
frame() {
    cat >"$scratch"
    hex "$1" "$(printf '%02X' "$(wc -c <"$scratch")")"
    cat "$scratch"
}

address=112233445566

{
    printf 'Tavrix VEXO PLUG Revision 1.61.b' | frame 0C
    hex 4C
    printf 'Orvel_Elektron Tessarlink Revision 2.1'
    hex 00
    printf 'after the zero'
} | seed fuzz_dispatch identity "both kinds of identity text, the second with bytes after its zero"

{
    hex 01 | frame 0A
    hex 00 | frame 0A
    hex 01 01 | frame 0A
    hex 2A FF 01 01
} | seed fuzz_dispatch search-mode "mode flag on and off, one of the wrong length, one whose length field says 0"

{
    hex "$address" 01 02 00 0C 02 5A 34 12 | frame 0F
    printf 'Phone' | frame 11
    hex 00 | frame 10
} | seed fuzz_dispatch inquiry "an inquiry result, its name and the end of the inquiry"

{
    { hex 00 "$address"; printf 'Kitchen radio'; hex 00; } | frame 13
    hex 00 "$address" | frame 13
    hex 04 11 22 | frame 13
} | seed fuzz_dispatch remote-name "a name answer, one too short for a name, one too short for an address"

{
    hex 01 02 | frame 15
    frame 16 </dev/null
    hex "$address" | frame 14
    dd bs=1 count=40 if="$fixtures/sample-hcrp.bin" 2>/dev/null | frame 15
    hex "$address" | frame 14
    dd bs=1 count=40 if="$fixtures/sample-hcrp.bin" 2>/dev/null | frame 15
    dd bs=1 skip=40 if="$fixtures/sample-hcrp.bin" 2>/dev/null | frame 15
    frame 16 </dev/null
    hex "$address" | frame 14
    hex 09 0001 | frame 15
} | seed fuzz_dispatch record-pieces \
    "record pieces without a start, a start replaced by a second one, a record in two pieces, one left open"

{
    hex 52 "$address"
    cat "$fixtures/sample-object-push.bin"
} | seed fuzz_dispatch record-whole "a whole record: address, then the attribute list"

{
    count 97 A5 | frame 0D
    hex 4B
    count 291 5A
} | seed fuzz_dispatch config-blocks "an extended configuration block, then a configuration block"

{
    hex 0E 0A 01 09 10 00 "$address" | frame 04
    hex 02 0F 01 "$address" 01 02 00 0C 02 5A 34 12 | frame 04
    hex 01 01 00 | frame 04
} | seed fuzz_dispatch hci-events "HCI events inside frames: own address, an inquiry result, inquiry complete"

{
    hex "$address" | frame 05
    hex 11 22 33 | frame 05
    hex "$address" | frame 0E
    hex "$address" | frame 17
    hex 66 55 44 33 22 11 | frame 17
    frame 18 </dev/null
} | seed fuzz_dispatch address-frames "PIN requests (one short), own address, two paired devices and the list end"

{
    hex 00 05 01 | frame 19
    { hex 00 0A 25 05; printf 'Modem'; } | frame 1A
    hex 00 0B 09 01 00 | frame 1A
} | seed fuzz_dispatch parameters "a set confirmation and two parameter answers"

{
    hex 00 40 00 01 | frame 00
    hex 00 40 00 03 41 42 43 | frame 03
    hex 00 01 02 03 | frame 08
    hex 00 01 | frame 09
    hex 01 | frame 1B
} | seed fuzz_dispatch adapter-events "connection events, search responses and an ignored type"

{
    hex 1F 07 D1 06 "$address"
    hex 1F FF FF 00
    { printf 'Hello'; } | frame 8C02 # cut to 2 bytes
    hex 6C 05
    printf 'Tavrix VEXO PLUG Revision 1.60.3'
} | seed fuzz_dispatch odd-frames \
    "types given directly, a block cut inside its header, a length field 5 too long"

# HCI event packets: event code, parameter length, parameters.

hex 01 01 00 | seed fuzz_hci_event inquiry-complete "inquiry complete"
hex 02 1D 02 "$address" 01 02 00 0C 02 5A 34 12 66 55 44 33 22 11 00 01 00 04 01 20 00 00 |
    seed fuzz_hci_event inquiry-result "two inquiry results"
{
    hex 07 0F 00 "$address"
    printf 'Printer'
    hex 00
} | seed fuzz_hci_event remote-name "remote name request complete"
hex 07 03 00 11 22 | seed fuzz_hci_event remote-name-short "a name answer too short for an address"
hex 0E 0A 01 09 10 00 "$address" | seed fuzz_hci_event read-bd-addr "command complete of Read_BD_ADDR"
hex 0E 04 01 09 10 0C | seed fuzz_hci_event read-bd-addr-failed "Read_BD_ADDR with a failure status"
{
    hex 0E 0A 01 0F FC 00
    printf '1.2\r\n'
    hex 00
} | seed fuzz_hci_event vendor-version "vendor version text with a line break"
{
    hex 0E 0A 01 14 0C 00
    printf 'Gr'
    hex C3 BC
    printf 'n'
    hex 00
} | seed fuzz_hci_event local-name "local name in UTF-8"
hex 0F 04 00 01 01 04 | seed fuzz_hci_event command-status "command status, which is ignored"

# Element readers: the first byte chooses the reader (modulo 9, in the order of
# fuzz_elements.cpp), the rest is the element.

hex 00 35 03 19 1101 | seed fuzz_elements element-end "a sequence measured"
hex 01 36 00 05 09 0001 08 05 | seed fuzz_elements skip "a sequence with a 16-bit length skipped"
hex 02 37 00 00 00 02 08 05 | seed fuzz_elements sequence "a sequence with a 32-bit length"
hex 03 1C 00 00 11 01 00 00 10 00 80 00 00 80 5F 9B 34 FB | seed fuzz_elements uuid "a 128-bit UUID"
{
    hex 04 25 05
    printf 'Hello'
} | seed fuzz_elements text "a text"
{
    hex 05 26 00 06 00 05
    printf 'Hi'
    hex 00
    printf 'x'
} | seed fuzz_elements text-skip "a text with two leading length bytes and a zero inside"
hex 06 0A 00 01 00 05 | seed fuzz_elements unsigned "a 32-bit unsigned"
hex 07 28 01 | seed fuzz_elements boolean "a boolean"
{
    hex 08
    cat "$fixtures/sample-hcrp.bin"
} | seed fuzz_elements walk "a whole attribute list walked"

# Records and attribute lists beyond the SDP fixtures.

{
    hex 36 00 "$(printf '%02X' "$(wc -c <"$fixtures/sample-hcrp.bin")")"
    cat "$fixtures/sample-hcrp.bin"
} | seed fuzz_service_record hcrp-sequence16 "a record as a sequence with a 16-bit length"

{
    hex 09 0002 0A 00000001
    hex 09 0001 35 11 1C 00 00 11 01 00 00 10 00 80 00 00 80 5F 9B 34 FB
    hex 09 0004 35 0E 35 05 1A 00 00 01 00 35 05 19 0003 08 03
    hex 09 0100 26 00 05
    printf 'Modem'
} | seed fuzz_attribute_list wide-forms "record state, a 128-bit class UUID, a 32-bit protocol UUID, a 16-bit text length"

# Identity texts.

printf 'Tavrix VEXO PLUG Revision 1.60.3' | seed fuzz_identity type1-old "type 1 below the current firmware"
printf 'Tavrix VEXO PLUG Revision 1.61.b' | seed fuzz_identity type1-letter "type 1 with a patch letter"
printf 'Orvel_Elektron Tessarlink Revision 2.1' | seed fuzz_identity type2 "type 2, major and minor only"
printf 'Tavrix VEXO PLUG 1.70' | seed fuzz_identity no-revision "a marker without the revision keyword"
printf 'Firmware 1.2.3' | seed fuzz_identity no-marker "no marker"
printf 'Build: Tavrix VEXO PLUG Revision 1.62.0' | seed fuzz_identity marker-inside "a marker not at the start"
{
    printf 'Orvel_Elektron Tessarlink Revision 3.4.5'
    hex 00
    printf 'Tavrix VEXO PLUG Revision 9.9.9'
} | seed fuzz_identity zero-inside "a second identity behind a zero, which must not count"

# fuzz_config: selector 00 a parameter answer, 01 a configuration block, 02 an extended block.
{ hex 00 0104 2801 250B; printf 'Tessarlink'; hex 00; } | seed fuzz_config name-answer "the local name answered"
hex 00 0103 2801 2506 5634 12EF CDAB | seed fuzz_config address-answer "a six-byte address text"
hex 00 0201 2800 | seed fuzz_config refused "a refused get"
{ hex 01; count 35 11; printf 'Werkbank'; count 248 00; } | seed fuzz_config block "a whole configuration block"
{ hex 02 0000 0003; count 93 22; } | seed fuzz_config ext-block "a whole extended block, format 3"

# fuzz_compact_records: a flags byte (bit 0 interactive, bit 1 name known), then frames, each
# a selector (bit 0 completion, else compact record; bit 1 the length field says one byte
# more), a two-byte length and the payload. The searched device is $address.

# piece SELECTOR: standard input is the payload.
piece() {
    cat >"$scratch"
    hex "$1" "$(printf '%04X' "$(wc -c <"$scratch")")"
    cat "$scratch"
}

serial_uuid=00001101000010008000
serial_uuid=${serial_uuid}00805F9B34FB

{
    hex 01
    { hex 00010000 "$address" "$serial_uuid" 0003 0001 0003; printf 'COM'; hex 0000 0000 01; } | piece 00
    hex 00000000 "$address" 0000 | piece 01
} | seed fuzz_compact_records serial-port "a serial port record and a successful completion"

{
    hex 03
    {
        hex 00000007 "$address" 00001126000010008000 00805F9B34FB 1001 0002 0007
        printf 'Printer'
        hex 0000 0002
        printf 'TV'
        hex 1003 1001 1005 0006
        printf 'Dev-42'
        hex 0008
        printf 'Office 3'
        hex 000B
        printf 'MFG:Tavrix;'
    } | piece 00
    { hex 00000008 "$address" 00001105000010008000 00805F9B34FB 0003 0003 0004; printf 'Push'; hex 0000 0000 09 00000023; } | piece 00
    { hex 00000009 "$address" 00001106000010008000 00805F9B34FB 0003 0004 0000 0000 0000 0A; } | piece 00
    hex 00000000 "$address" 0004 | piece 01
} | seed fuzz_compact_records all-kinds "HCRP, Object Push and File Transfer records, then a failed completion"

{
    hex 00
    { hex 00000001 "$address" "$serial_uuid" 0003 0001 0009; printf 'COM'; } | piece 00
    { hex 00000002 665544332211 "$serial_uuid" 0003 0001 0000 0000 0000 02; } | piece 00
    { hex 00000003 "$address" "$serial_uuid" 0003 0001 0005; printf 'AB'; hex 00; printf 'CD'; hex 0000 0000; } | piece 02
    hex 00000000 "$address" | piece 01
    hex 00000000 665544332211 0000 | piece 01
} | seed fuzz_compact_records odd-records \
    "a text running past its record, another device's record, a zero inside a text with a lying length, a cut and a foreign completion"

# fuzz_sdp_response: steps, each a selector byte, a u16 length and the bytes (see the head of
# fuzz_sdp_response.cpp): 00 a response PDU, 01 disconnected, 02 connected, 03 connect failed,
# 04 a new query, 05 the user's abort, 06 time passes, 07 a whole frame. 08 added: the target
# writes the transaction id it last sent into the PDU.

# sdp_step SELECTOR HEX...: one step, its length counted.
sdp_step() {
    selector=$1
    shift
    bytes=$(printf '%s' "$@")
    hex "$selector" "$(printf '%04X' $((${#bytes} / 2)))" "$bytes"
}

# sdp_pdu ID PARAM...: the hexadecimal text of a response PDU (transaction id 0), its
# parameter length counted.
sdp_pdu() {
    id=$1
    shift
    params=$(printf '%s' "$@")
    printf '%s0000%04X%s' "$id" $((${#params} / 2)) "$params"
}

# sdp_attributes LIST...: an attribute response carrying the list whole, no continuation.
sdp_attributes() {
    list=$(printf '%s' "$@")
    sdp_pdu 05 "$(printf '%04X' $((${#list} / 2)))" "$list" 00
}

{
    sdp_step 02 0040
    sdp_step 08 "$(sdp_pdu 03 0002 0002 00010000 00010001 00)"
    for record in 1 2; do
        sdp_step 08 "$(sdp_attributes 3508 090001 35031911 01)"
        sdp_step 08 "$(sdp_attributes 3511 090004 350C 3503190100 35051900030805)"
        sdp_step 08 "$(sdp_attributes 3510 090100 250B 53657269616C20506F7274)"
        sdp_step 08 "$(sdp_attributes 3509 090101 2504 434F4D31)"
        sdp_step 08 "$(sdp_attributes 3500)"
    done
    sdp_step 01 0040
} | seed fuzz_sdp_response two-records "a whole query of two serial port records, ended by the disconnection"

{
    sdp_step 02 0040
    sdp_step 08 "$(sdp_pdu 03 0000 0000 00)"
    sdp_step 04
    sdp_step 02 0041
    sdp_step 08 "$(sdp_pdu 07 0000 00)"
    sdp_step 08 "$(sdp_pdu 42)"
    sdp_step 08 "$(sdp_pdu 01 0003)"
    sdp_step 01 0041
} | seed fuzz_sdp_response none-then-error \
    "a device without services, then a second query with PDUs never asked for and an error response"

handles=
i=0
while [ "$i" -lt 70 ]; do
    handles=$handles$(printf '%08X' $((0x10000 + i)))
    i=$((i + 1))
done
long=
i=0
while [ "$i" -lt 1015 ]; do
    long=${long}41
    i=$((i + 1))
done
{
    sdp_step 02 0040
    sdp_step 08 "$(sdp_pdu 03 0046 0046 "$handles" 00)"
    sdp_step 08 "$(sdp_pdu 05 0400 360800 090100 2607FB "$long" 02 0400)"
    sdp_step 08 "$(sdp_pdu 05 FFFF 3508 090004 3503 190100)"
    sdp_step 00 "$(sdp_pdu 05 0000 00)"
    sdp_step 18 "$(sdp_pdu 01 0002)"
    sdp_step 28 "$(sdp_pdu 05 0002 3500 00)"
    sdp_step 05
} | seed fuzz_sdp_response many-handles-long-list \
    "70 handles, an attribute list larger than one response, a byte count beyond the PDU, a stale id, another channel, a lying frame length, then the user's abort"

{
    sdp_step 06
    sdp_step 03 0004
    sdp_step 04
    sdp_step 03 0008
    sdp_step 04
    sdp_step 02 0040
    sdp_step 02 0041
    sdp_step 06
    sdp_step 01 0040
    sdp_step 07 03EC0002
    sdp_step 07 03EA00020040
    sdp_step 07 03EB
} | seed fuzz_sdp_response faults \
    "no connection in time, a failed connection, a second confirmation, no answer in time, frames cut short"

# fuzz_stream: a flags byte (bit 0 automatic service query, bit 1 an RFCOMM target, bit 2 a
# printer target, bit 3 authentication), a count of cut positions and each as two bytes, then
# the byte stream as the adapter sends it: frames of a two-byte type, a two-byte length and the
# payload.

# tl TYPE: standard input is the payload of a frame of that type (four hexadecimal digits).
tl() {
    cat >"$scratch"
    hex "$1" "$(printf '%04X' "$(wc -c <"$scratch")")"
    cat "$scratch"
}

# l2data TID PDU...: an SDP response on channel 0040 with that transaction id, lengths counted.
l2data() {
    tid=$1
    shift
    params=$(printf '%s' "$@")
    pdu=$(printf '%s%s%04X%s' "${params%"${params#??}"}" "$tid" $((${#params} / 2 - 1)) "${params#??}")
    hex 0040 "$(printf '%04X' $((${#pdu} / 2)))" "$pdu" | tl 03EC
}

other=665544332211

{
    hex 01 03 0002 0007 0100
    hex "$address" 01 02 00 0C 02 5A 34 12 | tl 07D2
    hex "$other" 01 02 00 20 01 04 00 00 | tl 07D2
    hex 00 | tl 07D3
    { hex 00 "$address"; printf 'Kitchen radio'; hex 00; } | tl 07D6
    hex "$address" 0040 | tl 03EB
    l2data 0001 03 0001 0001 00010000 00
    l2data 0002 05 000A 3508 090001 35031911 01 00
    l2data 0003 05 0013 3511 090004 350C 3503190100 35051900030805 00
    l2data 0004 05 0012 3510 090100 250B 53657269616C20506F7274 00
    l2data 0005 05 000B 3509 090101 2504 434F4D31 00
    l2data 0006 05 0002 3500 00
    hex 0040 | tl 03EA
    { hex 00 "$other"; printf 'Printer'; hex 00; } | tl 07D6
} | seed fuzz_stream inquiry-names-services \
    "two devices found, named, the first asked for its services by the host: one serial port"

{
    hex 01 02 0005 0031
    hex 01 | tl 0402
    hex "$address" 01 02 00 0C 02 5A 34 12 | tl 07D2
    hex 00 | tl 07D3
    { hex 00 "$address"; printf 'Phone'; hex 00; } | tl 07D6
    { hex 00010000 "$address" "$serial_uuid" 0003 0001 0003; printf 'COM'; hex 0000 0000 01; } | tl 0400
    hex 00000000 "$address" 0000 | tl 0401
    hex "$address" | tl 07E5
    hex "$other" | tl 07E5
    tl 07E6 </dev/null
    hex "$address" | tl 03F0
} | seed fuzz_stream adapter-search-paired \
    "the adapter searches the services itself: a compact record and its completion; two pairings; a PIN request"

{
    hex 00 04 0001 0002 0003 0009
    hex "$address" 0041 | tl 03EB
    hex "$address" 0004 | tl 03E9
    hex 0041 | tl 03EA
} | seed fuzz_stream l2cap-test "the connection test's L2CAP channel stands, a failure, a disconnection"

{
    hex 0A 00
    hex "$address" 01 | tl 03F8
    hex 01 | tl 03F9
} | seed fuzz_stream rfcomm-test "the connection test's RFCOMM connection stands and ends"

{
    hex 00 03 0001 0002 0003
    printf 'Orvel_Elektron Tessarlink Revision 2.1' | tl 05DD
    hex 05DC 0FD2
} | seed fuzz_stream too-long "an identity in pieces of a byte, then a length the reader refuses"

{
    hex 00 01 0006
    hex 07D3 000A 00
} | seed fuzz_stream cut-off "a frame the stream ends inside"

# fuzz_connection_test: a flags byte (bit 0 RFCOMM, bit 1 printer, bit 2 authentication), then
# steps: a selector (low bits 0-5 the event types 1001, 1002, 1003, 1004, 1016, 1017, 6 a whole
# frame, 7 the user; bit 3 the target's address first, bit 4 a length field one too long), a
# two-byte length and the bytes.

{
    hex 00
    sdp_step 0A 0041
    sdp_step 08 0004
    sdp_step 01 0041
    sdp_step 07 01
} | seed fuzz_connection_test l2cap "a channel that stands, a failure, a disconnection, the user's cancel"

{
    hex 05
    sdp_step 0C 01
    sdp_step 05 01
    sdp_step 07 02
    sdp_step 07 03
    sdp_step 0C 01
    sdp_step 07 03
    sdp_step 07 00
} | seed fuzz_connection_test rfcomm \
    "an RFCOMM connection with authentication, closed; the target cleared and set again"

{
    hex 02
    sdp_step 1A 00
    sdp_step 02 112233
    sdp_step 06 03EB0008112233445566
    sdp_step 06 03E9
    sdp_step 0B 0041
    sdp_step 0A
    sdp_step 08 00
} | seed fuzz_connection_test odd "events cut short, lying lengths, a data frame, a frame without a header"

# fuzz_backup: the files the program writes for both adapter kinds.

cat <<'END' | seed fuzz_backup type1 "a type 1 backup with both blocks"
# Tessarlink adapter configuration.
# It holds the adapter's PIN: keep it where only you can read it.

[adapter]
type = 1
identity = "Tavrix VEXO PLUG Revision 1.61.2"
version = 1.61.2
address = AB-CD-EF-12-34-56
module = ""

[settings]
local_name = "Halle 3"
pin = "99"
master_mode = true
master_address = "15-14-13-12-11-10"
master_psm = 3
master_channel = 2
enforce_authentication = false
enforce_encryption = false
connected_to = "modem"
baud_rate = 115200
parity = "even"
data_bits = 8
flow_control = "hardware"
ignore_rpn = true
send_rpn = false

[block]
000 = 10 11 12 13 14 15 01 00 03 02 AA BB CC 39 39 00
010 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
020 = 07 10 05 48 61 6C 6C 65 20 33 00 00 00 00 00 00
030 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
040 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
050 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
060 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
070 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
080 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
090 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0A0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0B0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0C0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0D0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0E0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0F0 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
100 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
110 = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
120 = 00 00 00

[block_ext]
000 = 00 00 00 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F
010 = 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F
020 = 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F
030 = 30 31 32 33 34 35 02 39 39 00 00 00 00 00 00 00
040 = 00 00 00 00 00 00 00 00 00 00 00 00 07 1B 0C 00
050 = 00 00 00 01 00 01 00 55 00 00 00 00 00 00 00 00
060 = 77
END

cat <<'END' | seed fuzz_backup type2 "a type 2 backup, texts with escapes"
# Tessarlink adapter configuration.
# It holds the adapter's PIN: keep it where only you can read it.

[adapter]
type = 2
identity = "Orvel_Elektron Tessarlink Revision 2.1"
version = 2.1.0
address = AB-CD-EF-12-34-56
module = "BTM \"4\"\x01"

[settings]
local_name = "Halle ß 3"
pin = "0815"
master_mode = true
master_address = "00-1A-7D-DA-71-13"
master_channel = 3
enforce_authentication = true
enforce_encryption = false
scannable = false
pageable = true
pairable = false
connect_on_dtr = true
reconnect = true
disconnect_on_dtr_drop = true
config_disable = true
connected_to = "pc"
baud_rate = 1200
parity = "even"
stop_bits = 2
data_bits = 7
flow_control = "none"
ignore_rpn = true
send_rpn = true
ack_nak = true
low_latency = false
at_local = false
at_remote = true
at_data_timeout = 1234
END

if [ "$mode" = --check ]; then
    status=0
    for file in "$out"/*/seed-*.bin; do
        name=${file#"$out"/}
        if ! cmp -s "$file" "$here/corpus/$name"; then
            echo "$name differs from what make-seeds.sh writes" >&2
            status=1
        fi
    done
    for file in "$here"/corpus/*/seed-*.bin; do
        name=${file#"$here"/corpus/}
        if [ ! -e "$out/$name" ]; then
            echo "$name is not made by make-seeds.sh" >&2
            status=1
        fi
    done
    exit $status
fi
