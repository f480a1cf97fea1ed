#ifndef RECORD_RECORD_H
#define RECORD_RECORD_H

// The road of a packet through this folder:
//   CRecord::IncommingPacket (Record.cpp) hands each stream to CRecordIntake
//   (RecordIntake.cpp), which checks it and copies it into the 6-second cache
//   CRecordRingBuffer (RingBuffer.cpp). What leaves the cache reaches
//   CRecord::ProcessPacket (RecordProcess.cpp): a video I-frame closes the
//   open file and opens the next, every packet is written by CMP4File
//   (MP4/MP4File.cpp, over CRecordFile in RecordFileBase.cpp) through
//   CMP4Muxer (MP4/MP4Muxer.cpp) and CByteIOFile (MP4/ByteIOFile.cpp), the
//   sample tables growing in CMovieEntry (MP4/MP4MovieEntry.cpp). Closing
//   writes the trailer: mdat's size, the skip box (MP4/MP4SkipBox.cpp) and
//   moov with its tracks (MP4/MP4Track.cpp and the track classes beside it).
//   The finishing step (RecordFinisher.h; CRecordPacker, RecordPacker.cpp)
//   then gives the file its final name (Index/RecordFileName.cpp), moves its
//   title image and thumbnail archive, enters it in its CRecordFileIndex
//   (Index/RecordFileIndex.cpp) and sends its JSON document
//   (Index/RecordFileIndexNode.cpp) to the phone (RecordNotify.cpp).
// The road of an alarm:
//   CRecord::StartAlarmRecord (RecordAlarm.cpp) only sets flags and the
//   pending trigger; at the next I-frame RecordProcess.cpp closes the loop
//   file and opens the alarm file, which its triggers keep open
//   (TimeTypeMapping.cpp). The snapshot records taken meanwhile
//   (Index/AssociatedData.cpp) go with the trigger letters into its skip
//   box, and at a mount the card scan (Index/RecordScan.cpp) reads them back
//   (MP4/AssociatedDataReader.cpp). The app's lists and
//   deletions are CRecord's app operations (RecordApp.cpp).
//
// The recording engine: turns the encoded packets that the capture thread
// hands over into loop ("common") and event ("alarm") MP4 files on the card.
// It has no thread: packets pass a 6-second cache and every video I-frame
// that leaves it is the only point where a file is closed and the next one
// opened. Alarms, pauses, stops and card changes from other threads only set
// flags and pending lists that the next I-frame acts on. One recursive lock
// guards everything and is held for a whole packet.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "Alarm/AlarmTargets.h"
#include "Alarm/AlarmTypes.h"
#include "Function/types.h"
#include "MultiTask/Mutex.h"
#include "MultiTask/Singleton.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/SD/SDRecordClient.h"
#include "Platform/MediaTypes.h"
#include "Record/CaptureSink.h"
#include "Record/Index/AssociatedData.h"
#include "Record/Index/RecordFileIndex.h"
#include "Record/Index/RecordFileName.h"
#include "Record/MP4/MP4Types.h"
#include "Record/MediaDataInfo.h"
#include "Record/RecordControl.h"
#include "Record/RecordFileBase.h"
#include "Record/RecordFiles.h"
#include "Record/RecordFinisher.h"
#include "Record/RecordIntake.h"
#include "Record/RecordListCache.h"
#include "Record/RecordLists.h"
#include "Record/RecordFlusher.h"
#include "Record/RecordRoles.h"
#include "Record/RingBuffer.h"
#include "Record/TimeTypeMapping.h"

// The recording LED.
#define RECORD_LED_GPIO 71

// The engine is itself the record control, record files and lists, the alarm
// linkage's record target, the capture's sink and the card's record client.
class CRecord : private CRecordPacketSink,
                private CRecordFlushSource,
                public CSDRecordClient,
                public CRecordControl,
                public CRecordFiles,
                public CRecordLists,
                public CAlarmRecordTarget,
                public CCaptureSink,
                public CSingleton<CRecord> {
public:
    // An engine over its own writer and finishing step (owned) and the
    // roles handed to it. instance() has none of them until the composition
    // root hands them over; tests and tools make engines of their own, with
    // a smaller ring when they like.
    CRecord(CRecordFile* lpRecorder, CRecordFinisher* lpFinisher, const RecordRoles& roles,
            uint32_t nRingSize = CRecordRingBuffer::m_nDefaultRingBuffSize);
    ~CRecord() override;
    CRecord(const CRecord&) = delete;
    CRecord& operator=(const CRecord&) = delete;

    // The roles of the process's engine, bound before Init.
    void Bind(const RecordRoles& roles);

    // Stores the stream's figures, reads the quotas and registers the card
    // callback; the result is whether that registration succeeded (0
    // without a writer or the card's files).
    BOOL Init(int fps, int gop, unsigned width, unsigned height) override;
    // Unregisters, closes the open file (with its trailer, under its
    // recording name) and gives every index node, trigger and snapshot
    // record back to its pool: the indexes are empty afterwards; 1.
    BOOL CleanUp() override;

    static int SDCardStateChange(int state, void* priv);
    int OnSDCardStateChange(int state);

    // Capture thread: one stream (VENC_STREAM_S for video and JPEG,
    // AUDIO_STREAM_S for audio) with its description.
    void IncommingPacket(void* stream, const tagChannelConfig* config) override;
    // Processes every cached packet up to the last video frame.
    void FlushRingBuffer();

    BOOL StartCommonRecord() override;
    BOOL StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override;
    BOOL PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override;
    BOOL ResumeCommonRecord() override;
    // `alarm` an emAlarmType bit, `type` the trigger letter ('M' manual).
    BOOL StartAlarmRecord(unsigned alarm, unsigned long type) override;
    // A snapshot record for the alarm file; 1 when taken (the engine owns it).
    BOOL SetAssociatedData(CAssociatedData* lpData);
    // The same for an event image's record, made from the engine's pool;
    // 0 when none is left or the record was not taken.
    BOOL AddAssociatedData(char type, const RECTIME& time, int index, const char* gps);

    int GetIsPauseRecord() override;
    BOOL GetIsCanbeRecord() const { return m_CanbeRecord.load(); }
    BOOL GetParkingFlag() override { return m_ParkingFlag.load(); }
    void SetFactoryTesting(BOOL bTesting);
    void SetLedOnOffRate(int frames);
    void CleanAllFileIndex();

    // The free-space policy (CSDRecordClient).
    BOOL CheckOverflowFile() override;
    BOOL DeleteOldestCommonRecordFile() override;

    // The app's file operations (web bridges, app channel, snapshots).
    // The lists: the category's document and its length, -1 when the buffer
    // is too short or the card is not inserted and mounted.
    int GetCommonVideoFileAsJson(char* buff, int buff_len) override;
    int GetAlarmVideoFileAsJSON(char* buff, int buff_len) override;
    int GetAlarmImgFileAsJSON(char* buff, int buff_len) override;
    // The same document shared, built once per change of the category's
    // index (at most `largest` bytes with its terminator); refused as the
    // lists above are.
    emListBuild GetFileList(emRecFileType type, size_t largest, RecordListBytes& out) override;
    // Deletes the file the app names, with its title and archive, from the
    // card and the index; 0 unless the card is usable.
    BOOL DeleteCommonVideoFile(const char* filename) override;
    BOOL DeleteAlarmVideoFile(const char* filename) override;
    BOOL DeleteAlarmImgFile(const char* filename) override;
    // Every file of the category; 0 unless the card is usable.
    BOOL CleanAllCommonVideoFile() override;
    BOOL CleanAllAlarmVideoFile() override;
    BOOL CleanAllAlarmImgFile() override;
    // The card shares in percent. Setting refuses shares that add up to more
    // than 100 (0, nothing changed); else it stores them, recomputes the byte
    // limits on a usable card and writes them to the settings; 1.
    void GetFileSpaceQuotaOnSD(unsigned& common, unsigned& alarmVideo, unsigned& alarmImage) override;
    BOOL SetFileSpaceQuotaOnSD(unsigned common, unsigned alarmVideo, unsigned alarmImage) override;
    // An image the snapshot side wrote to the card: indexed, and the phone
    // told; 0 when the index refuses it.
    BOOL AddAlarmImgIndex(const RECTIME& time, char type, int index, unsigned long size);
    // Bytes held by each kind, for the app's storage report; read without
    // the engine's lock.
    void GetTotalFileSize(uint64_t& common, uint64_t& alarm, uint64_t& image) override;

    // Capture side, under the lock. A resolution switch sets the size before
    // it pauses with a flush; the file open then keeps its own resolution.
    void SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height) override;
    // Entering (1 fps time-lapse, no cache) or leaving parking mode; called
    // while recording is paused.
    void SetParkingMode(BOOL bParking) override;

    // Factory test.
    BOOL StartRecordAAC(const char* filename);
    BOOL StopRecordAAC();
    BOOL ImageSensorActive();

    // Replaces the writer (owned from now on) before Init; a flusher of the
    // writer replaced goes with it.
    void SetRecorder(CRecordFile* lpRecorder);
    // Replaces the finishing step (owned from now on; null: files keep their
    // recording names).
    void SetFinisher(CRecordFinisher* lpFinisher);
    // Arrival clock of the packets (tools feeding recorded time).
    void SetPacketClock(XUSClockFunc lpfnClock);

    // Has the flusher put the open file's recovery data (and with it the
    // packet cache, written ahead into the file) on the card once a period,
    // its thread started by the next Init; 0 when the writer keeps no
    // recovery data.
    BOOL EnableRecoveryFlusher();
    // One flush of the recovery data now (tools); not under the engine's
    // lock. 1 when it reached the card (or there is none).
    BOOL FlushRecoveryData();
    // The flusher's period; 0: no flusher thread, only FlushRecoveryData
    // and the file changes put the recovery data on the card (tools
    // flushing per recorded second).
    void SetRecoveryPeriod(unsigned ms);

    // Written by capture; read from any thread.
    std::atomic<int> m_RecordResolution;  // PIC_SIZE_E
    std::atomic<BOOL> m_ParkingFlag;

    // Diagnostics and tests.
    int GetRecorderFlag();
    int GetResFlag();
    const CRecordRingBuffer& GetRingBuffer() const { return m_Ring; }
    CRecordFileIndex& GetCommonRecordFileIndex() { return m_CommonRecordFileIndex; }
    CRecordFileIndex& GetAlarmRecordFileIndex() { return m_AlarmRecordFileIndex; }
    CRecordFileIndex& GetAlarmImageFileIndex() { return m_AlarmImageFileIndex; }
    void GetByteLimits(uint64_t& common, uint64_t& alarm, uint64_t& image);

private:
    friend class CSingleton<CRecord>;
    // The process's engine, bound by the composition root.
    CRecord();

    // What ChangeCardFiles does to a category's files.
    enum emCardFilesChange {
        emCardFilesChange_Delete,        // the file named
        emCardFilesChange_CleanAll,      // every file
        emCardFilesChange_DeleteOldest,  // the oldest file
    };

    BOOL ProcessPacket(const tagMediaDataInfo* pkt) override;
    void PacketCached(const tagMediaDataInfo* pkt) override;
    void CollectRecoveryData() override;
    BOOL WriteRecoveryData() override;
    // The file closed last whose trailer waited for the next file (see
    // CMP4File): finished once its trailer is on the card; with bWait its
    // flush is made now. Given up (left to the card scan) with bDrop.
    void FinishHandover(BOOL bWait, BOOL bDrop = FALSE);
    // A flush on this thread, under the engine's lock.
    BOOL FlushNow();
    // While the engine waits to open a file, the first key frame cached
    // begins it now (see CRecordFile::BeginEarly), with what the cache
    // holds from there on.
    void CheckBeginEarly();
    void DropEarly();
    BOOL CheckStartRecord(time_t t, const tagMediaDataInfo* pkt);
    BOOL CheckPackRecord(BOOL bForcePack);
    void CheckSaveTitle(const tagMediaDataInfo* pkt);
    void CheckSaveThumb(const tagMediaDataInfo* pkt);
    void MergeRecordDurationToNext(const TimeTypeMapping* list);
    void MergeTriggerToNext(emRecordTriggerType trigger, int lefttime);
    void MergeRecordAssociatedDataToNext(const CAssociatedData* record);
    // Closes the open file at once without finishing it (the card is gone);
    // a pending alarm file goes with it.
    void CloseForLostCard();
    // The next file is a loop file; pending alarm triggers and records go back to their pools.
    void ResetNextRecordToCommon();
    // Shut-down: the file waiting for its trailer finished, the open one
    // closed with its trailer (under its recording name), everything given
    // back to its pool.
    void CloseAtShutDown();
    // Empties the indexes and gives the pending lists and the recorder's
    // snapshot records back to their pools.
    void ReleasePoolObjects();
    BOOL IsCardUsable() const;
    // Inserted and mounted (a read-only card still lists).
    BOOL IsCardListable() const;
    BOOL FetchMountPath();
    // The byte limits from the card's size and the percentages.
    void UpdateByteLimits();
    // The writer's start flags and its flusher.
    void AdoptRecorder();
    void FillFinishInfo(tagRecordFinishInfo& info, BOOL bComplete);
    void SetLed(BOOL bOn);
    // Start and resume: clears `clearedFlag` and, on a usable card, asks
    // for the next file. Stop and pause: sets `setFlag` and closes the file.
    void ContinueRecord(int clearedFlag);
    void HaltRecord(int setFlag, BOOL bFlushBuffer, BOOL bImmediately);
    // The app's operations of every category: the index of a category, its
    // list under the lock, and the changes of its files on a usable card.
    CRecordFileIndex& IndexOf(emRecFileType type);
    int GetFileListAsJson(emRecFileType type, char* buff, int buff_len);
    BOOL ChangeCardFiles(emRecFileType type, emCardFilesChange change, const char* filename);

    std::atomic<int> m_SDState;
    char m_szSDMountPath[256];
    std::unique_ptr<CRecordFile> m_lpRecorder;
    std::unique_ptr<CRecordFinisher> m_lpFinisher;
    RecordRoles m_Roles;
    emRecordFileType m_emNextRecordFileType;
    TimeTypeMapping* m_lpNextRecordFileDuration;
    TimeTypeMapping* m_lpPrevRecordFileLeftDuration;
    CAssociatedData* m_lpNextRecordFileAssociatedData;
    int m_TimeScale;
    int m_RecordChnFps;
    int m_RecordChnGop;
    unsigned m_RecordChnWidth;
    unsigned m_RecordChnHeight;
    int m_nSensorFps;  // the stream's rate outside parking mode
    unsigned m_AlarmPreRecordTime;
    unsigned m_AlarmRecordDelayTime;
    int m_AlarmRecordLeftTime;
    unsigned m_CommonRecordDuration;
    unsigned m_CommonRecordThumbGranularity;
    int m_ResFlag;
    CRecordFileName m_CommonRecordFileName;
    CRecordFileName m_CommonRecordTitleFileName;
    CRecordFileName m_CommonRecordThumbFileName;
    CRecordFileName m_AlarmRecordFileName;
    CRecordFileName m_AlarmRecordTitleFileName;
    CRecordFileIndex m_CommonRecordFileIndex;
    CRecordFileIndex m_AlarmRecordFileIndex;
    CRecordFileIndex m_AlarmImageFileIndex;
    CRecordListCache m_ListCache[3];  // by emRecFileType
    uint64_t m_nMaxCommonVideoSize;
    uint64_t m_nMaxAlarmVideoSize;
    uint64_t m_nMaxAlarmImageSize;
    unsigned m_nCommonVideoOnSDQuota;
    unsigned m_nAlarmVideoOnSDQuota;
    unsigned m_nAlarmImageOnSDQuota;
    CRecordRingBuffer m_Ring;
    CRecordIntake m_Intake;
    BOOL m_bFactoryTesting;
    int m_nLedOnOffRate;
    unsigned m_nLedCounter;
    BOOL m_bLedState;
    BOOL m_bTitleWaiting;   // the open file's title image waits in /tmp
    BOOL m_bThumbsWaiting;  // the open file's thumbnails wait in /tmp
    BOOL m_bCallbackRegistered;
    BOOL m_bStartFlusher;  // the flusher's thread starts at Init
    std::string m_strFinishRoot;  // paths handed to the finishing step
    std::string m_strFinishTmp;
    std::atomic<BOOL> m_CanbeRecord;
    CMutex m_Mutex;
    // The file begun early: the key frame it begins with, its type and name.
    BOOL m_bEarly;
    uint64_t m_nEarlySeq;
    emRecordFileType m_EarlyType;
    CRecordFileName m_EarlyName;
    std::string m_strEarlyPath;
    // The card went with cached packets up to this number in its file: the
    // next file begins after them.
    uint64_t m_nOnCardUpTo;
    // The closed file waiting for its handover, with its own names.
    struct tagPendingFinish {
        tagRecordFinishInfo info;
        CRecordFileName video;
        CRecordFileName title;
        CRecordFileName thumb;
        std::string mount;
        std::string root;
        std::string tmp;
    };
    std::unique_ptr<tagPendingFinish> m_lpPendingFinish;
    // Made last, ended first: its thread takes the lock and reads the rest.
    std::unique_ptr<CRecordFlusher> m_lpFlusher;
};

#endif
