; The two indirect-call trampolines and the copy into the BG3 tilemap image.

.p816
.smart +
.include "wram.inc"

.segment "AT_C40579"

; call_function_at_00d0: jumps through irq_handler_ptr, the raster routine
; that the title screen installs. Its target is only known at run time: the
; interpreter executes the jump and the routine.
        .a8
        .i8
call_function_at_00d0_TK:
        jml [irq_handler_ptr]           ; @jump unknown

.segment "AT_C61775"

; call_far_function_at_0053: jumps through far_ptr_53, on the interpreter
; likewise.
        .a16
        .i16
call_far_function_at_0053_TK:
        jml [far_ptr_53]                ; @jump unknown

.segment "AT_C41A57"

; copy_to_bg3_tilemap: copies $40 words (1 or more) from far_ptr_50 to
; bg3_tilemap_buffer + Y. Y and far_ptr_50's address word advance by 2 a
; word (its bank byte stays); $40 ends 0; A = the last word; 16-bit
; accumulator at return.
        .i16
copy_to_bg3_tilemap_TK:
        rep #$20
@word:  lda [far_ptr_50]
        sta bg3_tilemap_buffer,y
        iny
        iny
        inc far_ptr_50
        inc far_ptr_50
        dec arg_words
        bne @word
        rtl
