// An LV2 plug-in loaded through lilv as a small host runs it: urid:map as its only
// feature, every control port on its default until set by symbol, stereo float
// audio, empty atom sequences on its atom ports. Benchmark yardstick only: the
// product never links lilv.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corebench
{

// Looks up a plug-in by URI, instantiates it and connects its ports to memory this object owns,
// then activates it, all within the constructor. Control values reach the plug-in through shared
// memory: set() writes a float that the plug-in reads at its next run. Audio ports are instead
// pointed at the caller's buffers again for every run. A failed construction leaves error filled
// and no usable instance, so check error before calling run().
class LV2Peer
{
public:
    LV2Peer(const char* uri, double rate, int block)
        : m_block(block)
    {
        m_world = lilv_world_new();
        lilv_world_load_all(m_world);
        LilvNode* node = lilv_new_uri(m_world, uri);
        m_plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
        // The node serves only the lookup; the plug-in found belongs to the world and is not freed
        // separately.
        lilv_node_free(node);
        if (!m_plugin)
        {
            error = std::string("LV2 plug-in not installed: ") + uri;
            return;
        }
        // The handle is this object's address, which is why copying is deleted. The map and
        // feature structs are members because a plug-in may keep their pointers after
        // instantiation.
        m_mapData.handle = this;
        m_mapData.map = &LV2Peer::map;
        m_mapFeature = LV2_Feature{LV2_URID__map, &m_mapData};
        const LV2_Feature* features[] = {&m_mapFeature, nullptr};
        m_instance = lilv_plugin_instantiate(m_plugin, rate, features);
        if (!m_instance)
        {
            error = std::string("cannot instantiate ") + uri;
            return;
        }
        // Ports must have their memory before the plug-in is activated and run.
        connect();
        lilv_instance_activate(m_instance);
        m_active = true;
    }
    ~LV2Peer()
    {
        // Order matters: deactivate, free the instance, then free the world that owns the
        // plug-in's data. After a failed construction the first two steps are skipped.
        if (m_active)
            lilv_instance_deactivate(m_instance);
        if (m_instance)
            lilv_instance_free(m_instance);
        lilv_world_free(m_world);
    }
    LV2Peer(const LV2Peer&) = delete;
    LV2Peer& operator=(const LV2Peer&) = delete;

    // False (and error set) when the plug-in has no such control port.
    bool set(const std::string& symbol, double value)
    {
        for (size_t i = 0; i < m_symbols.size(); ++i)
            if (m_symbols[i] == symbol)
            {
                // The value is narrowed to float and not clamped to the port's range.
                m_controls[i] = float(value);
                return true;
            }
        error = "no control port " + symbol;
        return false;
    }

    // One block from in (two channels of at least block frames) to out, handed
    // over in runs of frames each (a divisor of the block; 0: the whole block).
    void run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int frames = 0)
    {
        // With a block of 512, frames = 128 gives runs at offsets 0, 128, 256 and 384; 0, or
        // anything from 512 up, gives one run of 512.
        const int step = frames > 0 && frames < m_block ? frames : m_block;
        for (int at = 0; at + step <= m_block; at += step)
        {
            // Audio ports pair with channels in port index order. They are reconnected because the
            // offset moves with each run.
            for (size_t c = 0; c < m_audioIn.size() && c < in.size(); ++c)
                lilv_instance_connect_port(m_instance, m_audioIn[c], const_cast<float*>(in[c].data() + at));
            for (size_t c = 0; c < m_audioOut.size() && c < out.size(); ++c)
                lilv_instance_connect_port(m_instance, m_audioOut[c], out[c].data() + at);
            // The plug-in replaces the size with what it wrote, so the capacity must be restored
            // before the next run.
            for (size_t k = 0; k < m_atomOut.size(); ++k)
                resetSequence(m_atomOut[k], false);
            lilv_instance_run(m_instance, uint32_t(step));
        }
    }

    std::string error;

private:
    static constexpr size_t kAtomBytes = 1 << 16;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<LV2Peer*>(handle);
        // An id is the URI's position plus one: the first URI gets 1, and asking again returns 1.
        // Zero is never given out, as LV2 reserves it for failure. Entries are never removed, so
        // ids stay valid.
        for (size_t i = 0; i < self->m_uris.size(); ++i)
            if (self->m_uris[i] == uri)
                return LV2_URID(i + 1);
        self->m_uris.emplace_back(uri);
        return LV2_URID(self->m_uris.size());
    }

    // An input sequence is empty; an output one offers its whole capacity.
    void resetSequence(std::vector<uint64_t>& buffer, bool input)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        // The size excludes the atom header: an output offers 65536 - 8 = 65528 bytes, while an
        // empty input counts just the 8-byte sequence body.
        seq->atom.size =
            input ? uint32_t(sizeof(LV2_Atom_Sequence_Body)) : uint32_t(kAtomBytes - sizeof(LV2_Atom));
        seq->atom.type = map(this, input ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    void connect()
    {
        const uint32_t n = lilv_plugin_get_num_ports(m_plugin);
        std::vector<float> mins(n), maxs(n), defs(n);
        lilv_plugin_get_port_ranges_float(m_plugin, mins.data(), maxs.data(), defs.data());
        // Sized before any port is connected, since a later reallocation would leave the plug-in
        // with dangling pointers.
        m_controls.assign(n, 0.0f);
        m_symbols.assign(n, std::string());
        LilvNode* audio = lilv_new_uri(m_world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(m_world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri(m_world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri(m_world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(m_plugin, i);
            m_symbols[i] = lilv_node_as_string(lilv_port_get_symbol(m_plugin, port));
            const bool isInput = lilv_port_is_a(m_plugin, port, input);
            if (lilv_port_is_a(m_plugin, port, audio))
                (isInput ? m_audioIn : m_audioOut).push_back(i);
            else if (lilv_port_is_a(m_plugin, port, control))
            {
                // lilv reports NaN for a port without a default; such a port starts at 0.
                m_controls[i] = std::isnan(defs[i]) ? 0.0f : defs[i];
                lilv_instance_connect_port(m_instance, i, &m_controls[i]);
            }
            else if (lilv_port_is_a(m_plugin, port, atom))
            {
                // Elements of uint64_t give the 8-byte alignment atoms need: 65536 / 8 = 8192 of
                // them.
                auto& buffer =
                    m_atomBuffers.emplace_back(std::make_unique<std::vector<uint64_t>>(kAtomBytes / 8));
                resetSequence(*buffer, isInput);
                if (!isInput)
                    m_atomOut.push_back(*buffer);
                lilv_instance_connect_port(m_instance, i, buffer->data());
            }
            else
                lilv_instance_connect_port(m_instance, i, nullptr);
        }
        lilv_node_free(atom);
        lilv_node_free(input);
        lilv_node_free(control);
        lilv_node_free(audio);
    }

    int m_block;
    LilvWorld* m_world = nullptr;
    const LilvPlugin* m_plugin = nullptr;
    LilvInstance* m_instance = nullptr;
    bool m_active = false;
    std::vector<std::string> m_uris;
    LV2_URID_Map m_mapData{};
    LV2_Feature m_mapFeature{};
    std::vector<float> m_controls; // by port index; sized once, the plug-in holds pointers
    std::vector<std::string> m_symbols;
    std::vector<uint32_t> m_audioIn, m_audioOut;
    // Held by pointer so that growing this list does not move the vectors m_atomOut refers to.
    std::vector<std::unique_ptr<std::vector<uint64_t>>> m_atomBuffers;
    std::vector<std::reference_wrapper<std::vector<uint64_t>>> m_atomOut;
};

} // namespace corebench
