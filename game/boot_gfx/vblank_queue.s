; The vblank job queue: a ring of 32 VblankJob entries that the cartridge's
; job runner drains (bank $C6).

.p816
.smart +
.include "wram.inc"

.segment "AT_C62514"

; schedule_vblank_function: appends a job (far_ptr_50, far_ptr_53 and the
; arg words $40 and $42) at the write offset, unless the advanced offset
; would meet the read offset: then vblank_jobs_dropped counts it. Returns
; with a 16-bit accumulator, X as on entry, A = the advanced offset and, when
; the job was stored, Y = A.
        .a8
        .i16
schedule_vblank_function_TK:
        rep #$20
        phx
        lda vblank_queue_write
        tax                             ; the entry that receives the job
        clc
        adc #vblank_job_size
        cmp #vblank_queue_size
        bcc @fits
        lda #$0000                      ; wrap to the first entry
@fits:  cmp vblank_queue_read
        beq @full                       ; one entry always stays free
        tay
        sep #$20
        lda far_ptr_50
        sta vblank_queue+vblank_job_function,x
        lda far_ptr_50+1
        sta vblank_queue+vblank_job_function+1,x
        lda far_ptr_50+2
        sta vblank_queue+vblank_job_function+2,x
        lda far_ptr_53
        sta vblank_queue+vblank_job_args,x
        lda far_ptr_53+1
        sta vblank_queue+vblank_job_args+1,x
        lda far_ptr_53+2
        sta vblank_queue+vblank_job_args+2,x
        rep #$20
        lda arg_words
        sta vblank_queue+vblank_job_word0,x
        lda arg_words+2
        sta vblank_queue+vblank_job_word1,x
        tya
        sta vblank_queue_write          ; only after the whole entry is written
@done:  plx
        rtl
@full:  inc vblank_jobs_dropped
        bra @done

; reset_vblank_queue: empties the ring (both offsets 0); the entries and the
; drop count stay.
        .a16
        .i16
reset_vblank_queue_TK:
        rep #$20
        stz vblank_queue_read
        stz vblank_queue_write
        rtl
